/*
 * Puts together the lines that describe the program, the system and the tools, afresh at each call
 * of lines(). The paths come from the start-up probe, while yt-dlp's path and version are asked
 * for through a callback, as they can change while the program runs. Deno's version is the one
 * field that changes after construction: read_versions() writes it and lines() copies it, both
 * under the mutex. A report made before that run is complete but says that the version is not read
 * yet.
 */
#include "setup_report.h"

#include "base/bounded_text.h"
#include "config/build_config.h"
#include "tool_update/deno_keeper.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSysInfo>


namespace {
constexpr qsizetype VERSION_TEXT_LIMIT = 100;  // a tool that prints a page instead is cut

// An unknown folder matches nothing, not even another unknown one. cleanPath evens out the
// spelling, so "/opt/app/" and "/opt/app" count as the same.
bool same_folder(const QString& a, const QString& b) {
    return !a.isEmpty() && !b.isEmpty() && QDir::cleanPath(a) == QDir::cleanPath(b);
}
}  // namespace

SetupReport::SetupReport(ProbeResult probe, QString program_folder,
                         std::function<std::pair<QString, std::optional<QString>>()> yt_dlp_in_hand,
                         std::shared_ptr<DenoKeeper> deno)
    : probe_(std::move(probe)),
      program_folder_(std::move(program_folder)),
      yt_dlp_in_hand_(std::move(yt_dlp_in_hand)),
      deno_(std::move(deno)) {}

void SetupReport::read_versions(const std::function<bool()>& cancelled) {
    {
        // Held for the check alone: running Deno under the lock would make lines() wait for a
        // child process.
        const std::lock_guard lock(mutex_);
        if (deno_version_ || probe_.deno.isEmpty() || !deno_) {
            return;
        }
    }
    const std::optional<QString> line = deno_->version_of(probe_.deno, cancelled);
    // Without an answer the field stays unset, so a later call tries again.
    if (!line) {
        return;
    }
    const std::lock_guard lock(mutex_);
    // An empty answer is stored too. It counts as read, shows as "versão desconhecida" and keeps
    // Deno from being run again for the report.
    deno_version_ = bounded_text(*line, VERSION_TEXT_LIMIT);
}

// Works by elimination: a tool in neither known folder must have come from PATH. The program's
// folder is compared first, so it wins should both folders be the same.
QString SetupReport::origin_of(const QString& tool) const {
    const QString folder = QFileInfo(tool).absolutePath();
    if (same_folder(folder, program_folder_)) {
        return QStringLiteral("ao lado do programa");
    }
    if (same_folder(folder, probe_.tools_folder)) {
        return QStringLiteral("cópia do programa, na pasta de ferramentas");
    }
    return QStringLiteral("do PATH");
}

QStringList SetupReport::lines() const {
    // Three cases of `version` are kept apart: unset means not read yet, empty means the tool
    // named none, and other text is shown as it is. An empty path leaves just the `missing` text.
    const auto tool_line = [this](const QString& name, const QString& path, const std::optional<QString>& version,
                                  const QString& missing) -> QString {
        if (path.isEmpty()) {
            return name + QStringLiteral(": ") + missing;
        }
        const QString named = !version                ? QStringLiteral("versão ainda não lida")
                              : version->isEmpty()    ? QStringLiteral("versão desconhecida")
                                                      : *version;
        return name + QStringLiteral(": ") + named + QStringLiteral(", ") + QDir::toNativeSeparators(path) +
               QStringLiteral(" (") + origin_of(path) + u')';
    };
    // qVersion() is the Qt loaded at run time and QT_VERSION_STR the one compiled against; the two
    // can differ, so both are shown.
    QStringList lines{
        QStringLiteral("Vostrel-Tube Downloader ") + QString::fromUtf16(build_config::PROGRAM_VERSION),
        QStringLiteral("Sistema: ") + QSysInfo::prettyProductName() + QStringLiteral(", ") +
            QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion() + QStringLiteral(", ") +
            QSysInfo::currentCpuArchitecture(),
        QStringLiteral("Qt: ") + QString::fromLatin1(qVersion()) + QStringLiteral(" (compilado com ") +
            QStringLiteral(QT_VERSION_STR) + QStringLiteral(", bibliotecas em ") +
            QDir::toNativeSeparators(QLibraryInfo::path(QLibraryInfo::LibrariesPath)) + u')'};
    // Without a callback the pair is empty, and the line falls back to the probe's path with its
    // version unread.
    auto [yt_dlp, yt_dlp_version] =
        yt_dlp_in_hand_ ? yt_dlp_in_hand_() : std::pair<QString, std::optional<QString>>();
    if (yt_dlp.isEmpty()) {
        yt_dlp = probe_.yt_dlp;  // being read or fetched: the one the probe found
    }
    lines.append(tool_line(QStringLiteral("yt-dlp"), yt_dlp, yt_dlp_version,
                           QStringLiteral("não encontrado (o programa baixa a sua cópia quando precisar)")));
    // Copied out so that the lock is not held while the text is built.
    std::optional<QString> deno;
    {
        const std::lock_guard lock(mutex_);
        deno = deno_version_;
    }
    lines.append(tool_line(QStringLiteral("Deno"), probe_.deno, deno, QStringLiteral("não encontrado")));
    // Names no version for ffmpeg, just where it was found, since nothing here reads one.
    lines.append(QStringLiteral("ffmpeg: ") + (probe_.ffmpeg.isEmpty()
                                                  ? QStringLiteral("não encontrado")
                                                  : QDir::toNativeSeparators(probe_.ffmpeg) + QStringLiteral(" (") +
                                                        origin_of(probe_.ffmpeg) + u')'));
    return lines;
}
