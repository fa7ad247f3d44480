#include "media_tags.h"

#include "base/bounded_text.h"

QString tag_text(const QString& text) {
    QString line = text;
    for (QChar& character : line) {
        if (character.category() == QChar::Other_Control) {  // a NUL would cut the argument short
            character = u' ';
        }
    }
    return bounded_text(line);
}

QStringList ffmpeg_tag_arguments(const MediaTags& tags) {
    QStringList arguments;
    for (const auto& [key, text] :
         {std::pair{QStringLiteral("title"), tags.title}, std::pair{QStringLiteral("artist"), tags.artist}}) {
        const QString value = tag_text(text);
        if (!value.isEmpty()) {
            // One argument: ffmpeg takes everything after the first "=" as the value.
            arguments << QStringLiteral("-metadata") << key + u'=' + value;
        }
    }
    return arguments;
}
