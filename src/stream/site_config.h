#pragma once

#include "preroll_wait.h"

#include <QString>
#include <QStringList>
#include <QUrl>

// Where the client may go. The shipped program talks only to the site's own hosts over verified
// TLS; tests point it at a fake site on loopback.
struct SiteConfig {
    QStringList link_hosts;           // hosts whose links name a video of the site
    QUrl player_endpoint;             // the player API
    QStringList media_host_suffixes;  // hosts that may serve stream bytes: equal to, or ending in, one of these
    QString required_scheme;          // for the API, every stream and every picture
    int first_retry_wait_ms = 1000;   // waits before the API is asked again double from this: 1, 2, 4 s
    int first_resume_wait_ms = 500;   // waits before a stream goes on double from this: 0.5, 1, 2, 4 s
    int silence_limit_ms = 120000;    // a stream that brought nothing for this long is given up
    int longest_preroll_wait_ms = PrerollWait::LONGEST_MS;  // the most a player answer's ads are waited for
    QStringList image_hosts{};                              // hosts that may serve a video's thumbnail
};

SiteConfig shipped_site_config();

// True when `url` is on one of `suffixes` (an exact host, or a subdomain of ".suffix") with `scheme`.
bool is_allowed_url(const QUrl& url, const QStringList& suffixes, const QString& scheme);
