#pragma once

#include <QString>
#include <QStringList>

// What a saved file tells a music player about itself, as the site or yt-dlp named it.
struct MediaTags {
    QString title;
    QString artist;  // the channel's name
};

// The ffmpeg options that write `tags` into the file of the step they join ("-metadata", "title=…"):
// each text from outside becomes one bounded line without control characters or direction marks,
// and a tag with no text is left out.
QStringList ffmpeg_tag_arguments(const MediaTags& tags);

// `text` as it may stand in a tag: control characters become blanks, then one line of at most about
// OUTSIDE_TEXT_LIMIT characters without marks that turn the text's direction.
QString tag_text(const QString& text);
