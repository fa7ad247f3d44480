#pragma once

#include <QString>

#include <optional>

// The video identifier in a link to one video of the site, or nothing when the link has none.
// A pure check of the text: no network.
std::optional<QString> extract_video_id(const QString& url);
