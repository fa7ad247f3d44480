/*
 * Picks the release file from two facts handed in, the verdict on python3 and the processor's
 * name, and reads nothing from the machine itself. A fit python3 settles the choice before the
 * processor counts; otherwise an empty answer from the asset lookup becomes a ToolFetchError.
 */
#include "yt_dlp_build.h"

#include "tool_fetch_error.h"

QString standalone_yt_dlp_asset(const QString& cpu_architecture) {
    if (cpu_architecture == u"x86_64") {
        return QStringLiteral("yt-dlp_linux");
    }
    // Both spellings of 64-bit ARM lead to one file; the match is exact, so "ARM64" gets the empty
    // string.
    if (cpu_architecture == u"arm64" || cpu_architecture == u"aarch64") {
        return QStringLiteral("yt-dlp_linux_aarch64");
    }
    return {};
}

namespace {

// What the machine has in place of a python3 that runs the zipapp, for the log.
QString python_situation(const ZipappPython& python) {
    switch (python.state) {
        case ZipappPython::State::missing:
            return QStringLiteral("sem python3");
        case ZipappPython::State::old:
            return QStringLiteral("python3 ") + python.version;
        // Only `broken` lands here: the caller has already returned for `fit`.
        default:
            return QStringLiteral("o python3 não funciona");
    }
}

}  // namespace

YtDlpBuild yt_dlp_build_for(const ZipappPython& python, const QString& cpu_architecture, const QString& zipapp_name) {
    if (python.state == ZipappPython::State::fit) {
        return {zipapp_name, {}};
    }
    const QString& problem = python.problem;
    const QString standalone = standalone_yt_dlp_asset(cpu_architecture);
    if (standalone.isEmpty()) {
        throw ToolFetchError(problem + QStringLiteral(" (para este processador, ") + cpu_architecture +
                             QStringLiteral(", não há um yt-dlp que dispense o Python)"));
    }
    // With python3 3.9.2 on x86_64 this gives "yt-dlp_linux" and a note naming "python3 3.9.2".
    return {standalone, QStringLiteral("o zipapp do yt-dlp não roda neste computador (") + python_situation(python) +
                            QStringLiteral("): o programa usa o ") + standalone +
                            QStringLiteral(", que traz o próprio Python")};
}
