#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The video identifier of a link on one of the site's own hosts, in the shapes the site uses:
// /watch?v=ID, short links, /shorts/ID, /embed/ID, /live/ID, /v/ID. Nothing for any other link.
std::optional<QString> site_video_id(const QString& link, const QStringList& link_hosts);
