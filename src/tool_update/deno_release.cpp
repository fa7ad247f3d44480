/*
 * Tells which Deno asset fits a processor, where its release and hash file are, and what the
 * program's own copy is called.
 */
#include "deno_release.h"

#include "config/build_config.h"

QString deno_asset_name(const QString& cpu_architecture) {
#ifdef Q_OS_LINUX
    if (cpu_architecture == u"x86_64") {
        return QStringLiteral("deno-x86_64-unknown-linux-gnu.zip");
    }
    // Two names of one processor family: QSysInfo says "arm64" where uname on Linux says
    // "aarch64".
    if (cpu_architecture == u"arm64" || cpu_architecture == u"aarch64") {
        return QStringLiteral("deno-aarch64-unknown-linux-gnu.zip");
    }
#else
    Q_UNUSED(cpu_architecture)
#endif
    return {};
}

// An unknown processor still gets a source, with an empty asset name, which DenoKeeper::for_job
// reads as nothing to fetch.
ReleaseSource shipped_deno_source(const QString& cpu_architecture) {
    ReleaseSource source =
        github_release_source(QString::fromUtf16(build_config::DENO_RELEASE_PATH), deno_asset_name(cpu_architecture));
    source.tool_name = QStringLiteral("Deno");
    return source;
}

QUrl deno_sums(const ReleaseSource& source) { return source.file(source.asset_name + QStringLiteral(".sha256sum")); }

QString own_deno_name() { return QStringLiteral("deno-") + QString::fromUtf16(build_config::DENO_VERSION); }
