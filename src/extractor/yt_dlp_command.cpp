#include "yt_dlp_command.h"

#include <QFileInfo>

namespace {

// H.264 in MP4 with AAC in M4A first: they join without re-encoding and play everywhere. Video-only
// formats ("bv", not "bv*"), since the join takes the audio of every format it is given.
QString joined_selection(const ExtractorOptions& options) {
    const QString height = QStringLiteral("[height<=") + QString::number(options.max_height) + u']';
    return QStringLiteral("bv") + height + QStringLiteral("[vcodec^=avc1][ext=mp4]+ba[ext=m4a]/bv") + height +
           QStringLiteral("+ba/") + options.format_selection;
}

}  // namespace

QStringList yt_dlp_arguments(const ExtractorOptions& options, const ExtractorTools& tools, const QString& url) {
    QStringList arguments{
        QStringLiteral("--ignore-config"),  // a user's own config must not change names or formats
        QStringLiteral("--no-playlist"),    // a watch link that also names a playlist means its one video
        QStringLiteral("--windows-filenames"),
        QStringLiteral("--trim-filenames"),
        QStringLiteral("180"),
        QStringLiteral("--encoding"),
        QStringLiteral("utf-8"),
        // Progress on lines of their own, in figures only this program reads (even with --quiet).
        QStringLiteral("--progress"),
        QStringLiteral("--newline"),
        QStringLiteral("--progress-template"),
        QStringLiteral("download:") + QLatin1StringView(PROGRESS_MARKER) +
            QStringLiteral("%(progress.status)s %(progress.downloaded_bytes)s %(progress.total_bytes)s "
                           "%(progress.total_bytes_estimate)s %(progress.speed)s %(progress.eta)s"),
        QStringLiteral("--no-simulate"),
        QStringLiteral("--quiet"),  // nothing of the tool reaches the console
        // Invisible marks (base/direction_controls.h) leave the texts the name and the tags are made of,
        // before either is made: in a name, "…\u202Eexe.mp4" reads as another extension. A Python pattern.
        QStringLiteral("--replace-in-metadata"),
        QStringLiteral("title,uploader,channel,creator,artist"),
        QStringLiteral(R"([\u00ad\u034f\u061c\u115f\u1160\u17b4\u17b5\u180b-\u180f\u200b-\u200f\u202a-\u202e)"
                       R"(\u2060-\u206f\u3164\ufe00-\ufe0f\ufeff\uffa0\ufff0-\ufff8\U0001bca0-\U0001bca3)"
                       R"(\U0001d173-\U0001d17a\U000e0000-\U000e0fff])"),
        QString(),
    };
    if (!tools.ffmpeg.isEmpty()) {
        arguments << QStringLiteral("--ffmpeg-location") << QFileInfo(tools.ffmpeg).absolutePath();
        // Title and uploader (the channel) as the file's tags; yt-dlp writes them with ffmpeg, and
        // without it would fail the run.
        arguments << QStringLiteral("--embed-metadata");
    }
    if (!tools.ffmpeg.isEmpty() && options.embed_cover) {
        // The thumbnail as a JPEG cover (ID3v2.3 front cover in an MP3): sites often serve WebP, which
        // few players show. yt-dlp writes it beside the media in the work folder and removes it.
        arguments << QStringLiteral("--embed-thumbnail") << QStringLiteral("--convert-thumbnails")
                  << QStringLiteral("jpg");
    }
    if (!tools.deno.isEmpty()) {
        arguments << QStringLiteral("--js-runtimes") << QStringLiteral("deno:") + tools.deno;
    }
    if (options.join_video_and_audio && !tools.ffmpeg.isEmpty()) {
        arguments << QStringLiteral("--format") << joined_selection(options) << QStringLiteral("--merge-output-format")
                  << QStringLiteral("mp4");
    } else {
        arguments << QStringLiteral("--format") << options.format_selection;
    }
    if (options.mp3_audio_quality) {
        arguments << QStringLiteral("--extract-audio") << QStringLiteral("--audio-format") << QStringLiteral("mp3")
                  << QStringLiteral("--audio-quality") << *options.mp3_audio_quality + u'K';
        // The source stays beside the MP3 so that the MP3's length can be checked against it; it goes
        // with the private folder.
        arguments << QStringLiteral("--keep-video");
        // ID3v2.3, what Windows Explorer and most players read, also when no cover is embedded (the
        // cover step writes 2.3 of its own accord; ffmpeg's default is 2.4). An option of the MP3 writer:
        // given for an MP4, it would fail the run.
        arguments << QStringLiteral("--postprocessor-args") << QStringLiteral("Metadata:-id3v2_version 3");
    }
    // yt-dlp runs inside a private folder of the job, so no character of the destination folder's
    // name is ever read as a template field or made Windows-safe by yt-dlp.
    arguments << QStringLiteral("--paths") << QStringLiteral("home:.");
    arguments << QStringLiteral("--output") << options.output_template;
    arguments << QStringLiteral("--print")
              << QStringLiteral("before_dl:") + QLatin1StringView(TITLE_MARKER) + QStringLiteral("%(title)j");
    arguments << QStringLiteral("--print")
              << QStringLiteral("before_dl:") + QLatin1StringView(TARGET_MARKER) + QStringLiteral("%(_filename)j");
    arguments << QStringLiteral("--print")
              << QStringLiteral("before_dl:") + QLatin1StringView(FORMATS_MARKER) + QStringLiteral("%(format_id)j");
    arguments << QStringLiteral("--print")
              << QStringLiteral("after_move:") + QLatin1StringView(FILE_MARKER) + QStringLiteral("%(filepath)j");
    arguments << QStringLiteral("--") << url;  // a link that begins with "-" stays a link
    return arguments;
}
