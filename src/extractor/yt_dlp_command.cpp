#include "yt_dlp_command.h"

#include <QFileInfo>

QStringList yt_dlp_arguments(const ExtractorOptions& options, const ExtractorTools& tools, const QString& url) {
    QStringList arguments{
        QStringLiteral("--ignore-config"),  // a user's own config must not change names or formats
        QStringLiteral("--no-playlist"),    // a watch link that also names a playlist means its one video
        QStringLiteral("--windows-filenames"),
        QStringLiteral("--trim-filenames"),
        QStringLiteral("180"),
        QStringLiteral("--encoding"),
        QStringLiteral("utf-8"),
        QStringLiteral("--no-progress"),
        QStringLiteral("--no-simulate"),
    };
    if (options.quiet) {
        arguments << QStringLiteral("--quiet");
    }
    if (!tools.ffmpeg.isEmpty()) {
        arguments << QStringLiteral("--ffmpeg-location") << QFileInfo(tools.ffmpeg).absolutePath();
    }
    arguments << QStringLiteral("--format") << options.format_selection;
    if (options.mp3_audio_quality) {
        arguments << QStringLiteral("--extract-audio") << QStringLiteral("--audio-format") << QStringLiteral("mp3")
                  << QStringLiteral("--audio-quality") << *options.mp3_audio_quality + u'K';
    }
    // yt-dlp runs inside the destination folder (see yt_dlp_working_folder), so no character of the
    // folder's name is ever read as a template field or made Windows-safe by yt-dlp.
    arguments << QStringLiteral("--paths") << QStringLiteral("home:.");
    arguments << QStringLiteral("--output") << options.output_template;
    arguments << QStringLiteral("--print")
              << QStringLiteral("before_dl:") + QLatin1StringView(TITLE_MARKER) + QStringLiteral("%(title)j");
    arguments << QStringLiteral("--print")
              << QStringLiteral("before_dl:") + QLatin1StringView(TARGET_MARKER) + QStringLiteral("%(_filename)j");
    arguments << QStringLiteral("--print")
              << QStringLiteral("after_move:") + QLatin1StringView(FILE_MARKER) + QStringLiteral("%(filepath)j");
    arguments << QStringLiteral("--") << url;  // a link that begins with "-" stays a link
    return arguments;
}
