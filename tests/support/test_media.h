#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Media made by ffmpeg at test time, and what ffprobe says of a saved file.
namespace test_media {

QString yt_dlp();
// Why a test case that needs the tools `names` ("ffmpeg", "yt-dlp") cannot run here; empty when all are
// installed. Windows builds of them are often missing where the Windows tests run.
QString missing_tools(const QStringList& names);

QString ffmpeg();
QString ffprobe();

// A short MP4 (H.264 + AAC) of `seconds` at `width` x `height`.
QString make_clip(const QString& path, int seconds = 2, int width = 320, int height = 240);
// Video only (H.264 in MP4, no sound), as the site serves its video streams.
QString make_video_only(const QString& path, int seconds, int width, int height);
// Audio only, mono: AAC for ".m4a", Opus for ".webm", uncompressed (and so quick to make, however
// long) for ".wav".
QString make_audio(const QString& path, int seconds, int sample_rate = 44100);
// A still picture, as a thumbnail: JPEG for ".jpg".
QString make_picture(const QString& path, int width, int height);
// One run of the ffmpeg that makes test media (the host's under wine), quiet and overwriting; fails the test
// program when it fails.
void make_with_ffmpeg(const QStringList& arguments);
// A multi-variant HLS stream below `folder`, one variant per height; returns the master playlist's path.
QString make_hls_ladder(const QString& folder, const QList<int>& heights);

// A DASH stream below `folder` as sites serve their taller videos: video only (H.264) at each height,
// and one audio-only (AAC) representation; returns the manifest's path.
QString make_dash_ladder(const QString& folder, const QList<int>& heights);

struct Probe {
    QString codec;        // of the first stream
    qint64 bit_rate = 0;  // of the first stream, bits per second
    int height = 0;       // of the video stream, 0 without one (an attached picture does not count)
    QStringList codecs;   // of every stream, in the file's order
    QString video_codec;  // of the first video stream, "" without one
    int audio_streams = 0;
    QString container;  // ffprobe's format names, such as "mov,mp4,m4a,3gp,3g2,mj2"
    QString title;      // the file's own tags
    QString artist;
    QStringList tag_names;
    QString cover_codec;  // of the attached picture, "" without one
    QString cover_kind;   // the attached picture's comment, which names its ID3 picture type
    int cover_width = 0;
};
Probe probe(const QString& path);

}  // namespace test_media

// First in initTestCase: skips the whole test case, with the reason, when a tool it needs is missing.
#define SKIP_WITHOUT_TOOLS(...)                                                  \
    do {                                                                         \
        const QString missing_tools_ = test_media::missing_tools({__VA_ARGS__}); \
        if (!missing_tools_.isEmpty()) {                                         \
            QSKIP(qPrintable(missing_tools_));                                   \
        }                                                                        \
    } while (false)
