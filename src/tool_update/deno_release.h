#pragma once

#include "release_source.h"

#include <QString>
#include <QSysInfo>
#include <QUrl>

// Deno's own release of the version this build pins, where the program fetches Deno for yt-dlp.

// The release's build for a Linux machine's processor, as QSysInfo names it ("x86_64", "arm64"); empty
// where the program fetches none (on Windows the package ships deno.exe).
QString deno_asset_name(const QString& cpu_architecture);

// That release on Deno's project host, as the build configuration names it; no asset where none is fetched.
ReleaseSource shipped_deno_source(const QString& cpu_architecture = QSysInfo::currentCpuArchitecture());

// The SHA-256 the release publishes beside the asset ("<hash>  <asset>", as sha256sum writes it).
QUrl deno_sums(const ReleaseSource& source);

// The name of the program's own copy in its tools folder: the version in it, so that a build pinning
// another never takes an older copy for its own.
QString own_deno_name();
