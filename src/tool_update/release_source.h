#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Where the latest release of a tool is fetched from, and where its answers may lead.
struct ReleaseSource {
    QUrl folder;         // the address of the latest release's files, ending in "/"
    QStringList hosts;   // the only hosts an address may name, the first one's included
    QString asset_name;  // the file of the release for this system

    QUrl asset() const { return folder.resolved(QUrl(asset_name)); }
    QUrl sums() const { return folder.resolved(QUrl(QStringLiteral("SHA2-256SUMS"))); }
    // Whether `address` may be asked: HTTPS on the usual port, no user name, one of `hosts`.
    bool allows(const QUrl& address) const;
};

// yt-dlp's own name on this system: the Windows program, elsewhere the zipapp that runs on python3.
QString yt_dlp_asset_name();

// yt-dlp's releases on its project's host, as the build configuration names them.
ReleaseSource shipped_yt_dlp_source();
