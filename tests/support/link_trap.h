#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <filesystem>
#include <system_error>

// A symbolic link laid in a download folder under a name the download will want, leading out of the
// folder or nowhere. A download must take that name as taken and never write through the link.
class LinkTrap final {
public:
    enum class Kind {
        dangling,         // to a file that does not exist yet, in a folder outside
        to_itself,        // a loop: following it never reaches a file
        to_outside_file,  // to an existing file of the user, outside
    };

    // With `lay_now` false the link is only planned: something else lays it later, at `target()`.
    LinkTrap(Kind kind, const QString& link_path, bool lay_now = true) : link_path_(link_path) {
        const QString outside_file = outside_.filePath(QStringLiteral("alvo.bin"));
        if (kind == Kind::to_outside_file) {
            QFile file(outside_file);
            if (!file.open(QIODevice::WriteOnly) || file.write(OUTSIDE_BYTES) != OUTSIDE_BYTES.size()) {
                error_ = QStringLiteral("cannot write ") + outside_file;
                return;
            }
        }
        // As an attacker writes it: relative to the folder, up and out ("../fora/novo.mp4").
        target_ = kind == Kind::to_itself ? QFileInfo(link_path).fileName()
                                          : QFileInfo(link_path).dir().relativeFilePath(outside_file);
        std::error_code failure;
        if (lay_now) {
            std::filesystem::create_symlink(target_.toStdU16String(), link_path.toStdU16String(), failure);
        }
        if (failure) {
            error_ = QStringLiteral("symbolic links cannot be made here: ") + QString::fromStdString(failure.message());
        }
        outside_before_ = contents(outside_.path());
    }

    // Why the link could not be laid (skip the case then); empty when it was.
    QString error() const { return error_; }
    // What the link holds, as `ln -s` takes it.
    QString target() const { return target_; }

    // True when the link is still there as it was, and nothing outside the folder was made or changed.
    bool untouched() const {
        std::error_code failure;
        const std::filesystem::path now = std::filesystem::read_symlink(link_path_.toStdU16String(), failure);
        if (failure || QString::fromStdU16String(now.u16string()) != target_) {
            qWarning("the link %s changed", qPrintable(link_path_));
            return false;
        }
        if (contents(outside_.path()) != outside_before_) {
            qWarning("something was written outside the folder");
            return false;
        }
        return true;
    }

    inline static const QByteArray OUTSIDE_BYTES = "um arquivo do usuário fora da pasta";

private:
    static QMap<QString, QByteArray> contents(const QString& folder) {
        QMap<QString, QByteArray> found;
        for (const QFileInfo& entry :
             QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QFile file(entry.filePath());
            found.insert(entry.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return found;
    }

    QString link_path_;
    QString target_;
    QTemporaryDir outside_;
    QString error_;
    QMap<QString, QByteArray> outside_before_;
};

Q_DECLARE_METATYPE(LinkTrap::Kind)
