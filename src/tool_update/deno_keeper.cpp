#include "deno_keeper.h"

#include "checked_part.h"
#include "process/first_line.h"
#include "process/tool_locator.h"
#include "tool_fetch_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_LINUX
#include "deno_fetch.h"
#endif

namespace {

const QString WITHOUT_IT = QStringLiteral("; o yt-dlp rodou sem ele");

bool names_its_version(const QString& line) { return line.startsWith(u"deno "); }

}  // namespace

QString DenoKeeper::own_copy() const {
    // Never a relative folder: that would be whatever the current folder happens to be.
    if (!QDir::isAbsolutePath(settings_.tools_folder)) {
        return {};
    }
    return QDir::cleanPath(QDir(settings_.tools_folder).filePath(own_deno_name()));
}

DenoForJob DenoKeeper::for_job(const QString& found, const JobHooks& hooks, bool may_fetch) {
    if (!found.isEmpty()) {
        return checked(found, hooks);
    }
    const QString own = own_copy();
    if (own.isEmpty()) {
        return {};
    }
    tidy(QDateTime::currentDateTimeUtc());
    // A copy this run has already asked, and that is gone since, was taken away: fetched again, it would be
    // taken away again at every job. The next start of the program fetches it again.
    if (!QFileInfo(own).isFile() && !asked(own)) {
        if (settings_.source.asset_name.isEmpty()) {
            return {};  // no build for this processor: yt-dlp's own words say it needs Deno
        }
        if (!may_fetch) {
            // A try whose failure is already known: 45 MB would be fetched for a run that can only fail alike.
            hooks.log(QStringLiteral("O Deno não foi baixado para esta tentativa: a causa do erro já é conhecida"));
            return {};
        }
#ifdef Q_OS_LINUX
        try {
            fetch_deno(settings_.source, settings_.policy, settings_.max_unpacked_bytes, own, hooks);
        } catch (const ToolFetchError& failure) {
            hooks.log(failure.text());  // the server's answer and the addresses are for the log only
            return {{}, failure.failure().words() + WITHOUT_IT};
        }
#else
        return {};
#endif
    }
    return checked(own, hooks);
}

DenoForJob DenoKeeper::checked(const QString& deno, const JobHooks& hooks) {
    const QString named = QStringLiteral("o Deno (") + QDir::toNativeSeparators(deno) + u')';
    const QString removed =
        named + QStringLiteral(" sumiu, talvez apagado pelo antivírus: ") + remedy(deno, true) + WITHOUT_IT;
    if (!QFileInfo(deno).isFile()) {
        return {{}, removed};
    }
    const bool first_ask = !asked(deno);
    const std::optional<QString> version = version_of(deno, hooks.cancelled);
    if (!version) {
        return {};  // the job is ending; a later one asks again
    }
    if (first_ask && names_its_version(*version)) {
        hooks.log(*version);
    }
    if (!names_its_version(*version)) {
        return {{}, named + QStringLiteral(" não inicia: ") + remedy(deno, false) + WITHOUT_IT};
    }
    // It may have been taken away while it named its version.
    if (!QFileInfo(deno).isFile()) {
        return {{}, removed};
    }
    return {deno, {}};
}

std::optional<QString> DenoKeeper::version_of(const QString& deno, const std::function<bool()>& cancelled) {
    {
        const std::lock_guard lock(versions_mutex_);
        if (const auto known = versions_.constFind(deno); known != versions_.constEnd()) {
            return *known;
        }
    }
    // Not held through the read, so that each asker's own cancel ends its wait: a job and the start-up
    // report that ask in the same moment may both run it.
    const FirstLine answer =
        read_first_line(deno, {QStringLiteral("--version")}, tool_environment(), settings_.version_limit, cancelled);
    if (answer.cancelled) {
        return std::nullopt;
    }
    const std::lock_guard lock(versions_mutex_);
    return *versions_.insert(deno, answer.line ? QString::fromUtf8(*answer.line) : QString());
}

bool DenoKeeper::asked(const QString& deno) {
    const std::lock_guard lock(versions_mutex_);
    return versions_.contains(deno);
}

QString DenoKeeper::remedy(const QString& deno, bool gone) const {
    if (deno == own_copy()) {
        return gone ? QStringLiteral("libere-o no antivírus; o programa baixa outro quando for aberto de novo")
                    : QStringLiteral("libere-o no antivírus, ou apague-o para o programa baixar outro");
    }
    if (!settings_.program_folder.isEmpty() &&
        QFileInfo(deno).absolutePath() == QFileInfo(settings_.program_folder).absoluteFilePath()) {
        return QStringLiteral("libere-o no antivírus ou reinstale o Vostrel-Tube Downloader");
    }
    return QStringLiteral("libere-o no antivírus ou reinstale o Deno");
}

void DenoKeeper::tidy(const QDateTime& now) const {
    static const QRegularExpression other_version(
        QRegularExpression::anchoredPattern(QStringLiteral("deno-\\d+\\.\\d+\\.\\d+")));
    const QDir folder(settings_.tools_folder);
    for (const QFileInfo& part : folder.entryInfoList({part_pattern(own_copy())}, QDir::Files)) {
        if (settings_.policy.part_abandoned(part.lastModified(), now)) {
            QFile::remove(part.filePath());
        }
    }
    for (const QFileInfo& copy : folder.entryInfoList({QStringLiteral("deno-*")}, QDir::Files)) {
        if (copy.fileName() != own_deno_name() && other_version.match(copy.fileName()).hasMatch()) {
            QFile::remove(copy.filePath());  // a running one keeps its file until it ends
        }
    }
}
