#pragma once

#include <QString>

// The program's connections (the built-in client, the yt-dlp release fetch) go through the proxy the user
// set for the system: on Windows the Internet settings, elsewhere the https_proxy and http_proxy
// variables. Called once at start, before any connection is made.
void use_system_proxy();

// The system's proxy for `url` as yt-dlp's --proxy takes it ("http://host:port", "socks5://host:port");
// empty when the link goes direct.
QString system_proxy_for(const QString& url);
