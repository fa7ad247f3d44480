#pragma once

#include <QString>

#include <optional>

// The video identifier in a link to one video of the site: never empty, and no value at all when the
// link names none. A pure check of the text: no network.
std::optional<QString> extract_video_id(const QString& url);
