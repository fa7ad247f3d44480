#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <filesystem>
#include <system_error>
#endif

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
        if (lay_now) {
            error_ = make_link(target_, link_path);
        }
        outside_before_ = contents(outside_.path());
    }

    // Lays the planned link now; why it could not be laid, or empty.
    QString lay() {
        error_ = make_link(target_, link_path_);
        return error_;
    }
    // Why the link could not be laid (skip the case then); empty when it was.
    QString error() const { return error_; }
    // What the link holds, as `ln -s` takes it.
    QString target() const { return target_; }

    // True when the link is still there as it was, and nothing outside the folder was made or changed.
    bool untouched() const {
        const QFileInfo link(link_path_);
        if (!link.isSymLink() || link.symLinkTarget() != QFileInfo(link.dir(), target_).absoluteFilePath()) {
            qWarning("the link %s changed", qPrintable(link_path_));
            return false;
        }
        return outside_untouched();
    }
    // True when nothing outside the folder was made or changed, whatever became of the link.
    bool outside_untouched() const {
        if (contents(outside_.path()) != outside_before_) {
            qWarning("something was written outside the folder");
            return false;
        }
        return true;
    }

    inline static const QByteArray OUTSIDE_BYTES = "um arquivo do usuário fora da pasta";

private:
    // Why the link could not be made; empty when it was.
    static QString make_link(const QString& target, const QString& link_path) {
#ifdef Q_OS_WIN
        // Unprivileged where the system allows it (developer mode); a file link, whatever the target.
        const QString native_target = QDir::toNativeSeparators(target);
        const QString native_link = QDir::toNativeSeparators(link_path);
        if (CreateSymbolicLinkW(reinterpret_cast<const wchar_t*>(native_link.utf16()),
                                reinterpret_cast<const wchar_t*>(native_target.utf16()),
                                SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) == 0) {
            return QStringLiteral("symbolic links cannot be made here: error ") + QString::number(GetLastError());
        }
        if (!QFileInfo(link_path).isSymLink()) {
            return QStringLiteral("symbolic links cannot be made here: none appeared");  // as under wine
        }
#else
        std::error_code failure;
        std::filesystem::create_symlink(target.toStdU16String(), link_path.toStdU16String(), failure);
        if (failure) {
            return QStringLiteral("symbolic links cannot be made here: ") + QString::fromStdString(failure.message());
        }
#endif
        return {};
    }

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
