#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Where the latest release of a tool is fetched from, and where its answers may lead.
struct ReleaseSource {
    QUrl folder;         // the address of the latest release's files, ending in "/"
    QStringList hosts;   // the only hosts an address may name, the first one's included
    QString asset_name;  // the file of the release for this system
    // The tool, as the failure lines name it.
    QString tool_name = QStringLiteral("yt-dlp");

    QUrl asset() const { return file(asset_name); }
    QUrl file(const QString& name) const { return folder.resolved(QUrl(name)); }
    QUrl sums() const { return folder.resolved(QUrl(QStringLiteral("SHA2-256SUMS"))); }
    // Whether `address` may be asked: HTTPS on the usual port, no user name, one of `hosts`.
    bool allows(const QUrl& address) const;
};

// yt-dlp's own name on this system: the Windows program, elsewhere the zipapp that runs on python3.
QString yt_dlp_asset_name();

// The release at `folder_path` of the release host, whose file for this system is `asset_name`, with the
// hosts the build configuration names.
ReleaseSource github_release_source(const QString& folder_path, const QString& asset_name);

// yt-dlp's releases on its project's host, as the build configuration names them.
ReleaseSource shipped_yt_dlp_source();
