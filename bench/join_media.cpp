/*
 * Makes the media for the benchmarks of joined MP4 downloads and runs yt-dlp on it as their
 * reference. ffmpeg first writes a video and an audio file, then repackages those two as a DASH
 * manifest with segments, so the client and yt-dlp work on the same encoded streams. The media
 * must therefore exist before it is listed on a site, measured for a label or served to yt-dlp.
 * The ffmpeg and yt-dlp calls block until the tool ends, and their exit status is not passed on.
 */
#include "join_media.h"

#include "support/fake_site.h"
#include "support/test_media.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

JoinMedia make_join_media(const QString& ffmpeg, const QString& folder, const QString& name, int seconds) {
    const QDir media(folder);
    // Only paths so far; the steps below create what they name.
    JoinMedia made{media.filePath(name + QStringLiteral("-video.mp4")),
                   media.filePath(name + QStringLiteral("-audio.m4a")), media.filePath(name + QStringLiteral("-dash"))};
    // Noise keeps the encoder from shrinking the picture to nothing: a stream of a few Mbit/s, as the site's.
    QProcess::execute(
        ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc=size=1280x720:rate=25,noise=alls=30:allf=t"), QStringLiteral("-t"),
                 QString::number(seconds), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                 QStringLiteral("ultrafast"), QStringLiteral("-an"), made.video});
    test_media::make_audio(made.audio, seconds);
    // Has to exist first, as ffmpeg does not create the folder of its output.
    QDir().mkpath(made.dash_folder);
    // Copies the streams without re-encoding. Video and audio go into separate adaptation sets, so
    // yt-dlp sees two formats and has to join them.
    QProcess::execute(ffmpeg, {QStringLiteral("-v"),
                               QStringLiteral("error"),
                               QStringLiteral("-y"),
                               QStringLiteral("-i"),
                               made.video,
                               QStringLiteral("-i"),
                               made.audio,
                               QStringLiteral("-map"),
                               QStringLiteral("0:v"),
                               QStringLiteral("-map"),
                               QStringLiteral("1:a"),
                               QStringLiteral("-c"),
                               QStringLiteral("copy"),
                               QStringLiteral("-f"),
                               QStringLiteral("dash"),
                               QStringLiteral("-seg_duration"),
                               QStringLiteral("4"),
                               QStringLiteral("-adaptation_sets"),
                               QStringLiteral("id=0,streams=v id=1,streams=a"),
                               QDir(made.dash_folder).filePath(QStringLiteral("manifest.mpd"))});
    return made;
}

void yt_dlp_join(const ExtractorTools& tools, const QString& folder, const QString& manifest_url) {
    QProcess run;
    run.setWorkingDirectory(folder);
    // The selection asks for H.264 up to 720p plus M4A audio, and falls back to a single file if
    // there is no such pair. `--ignore-config` keeps the user's own settings out of the
    // measurement, and `--` stops the address from being read as an option.
    run.start(tools.yt_dlp, {QStringLiteral("--ignore-config"), QStringLiteral("--no-progress"), QStringLiteral("-f"),
                             QStringLiteral("bv*[height<=720][vcodec^=avc1]+ba[ext=m4a]/b[height<=720]/b"),
                             QStringLiteral("--merge-output-format"), QStringLiteral("mp4"),
                             QStringLiteral("--ffmpeg-location"), tools.ffmpeg, QStringLiteral("-o"),
                             QStringLiteral("%(title)s.%(ext)s"), QStringLiteral("--"), manifest_url});
    run.waitForFinished(-1);
}

void list_join_streams(FakeSite& site, const JoinMedia& media, const QString& stand_in_url) {
    // The sizes are read from the files at this moment, so the media must be complete. The audio
    // entry has height 0, as it has no picture.
    site.set_player(QStringLiteral("junção"), {},
                    {{136, stand_in_url + QStringLiteral("/s/video"),
                      QStringLiteral("video/mp4; codecs=\"avc1.4d401f\""), 720, QFileInfo(media.video).size()},
                     {140, stand_in_url + QStringLiteral("/s/audio"), QStringLiteral("audio/mp4; codecs=\"mp4a.40.2\""),
                      0, QFileInfo(media.audio).size()}});
}

QString size_label(const JoinMedia& media) {
    // Rounded to whole MiB: 62,914,560 bytes in total give " (60 MiB)". The leading space lets a
    // caller append it directly.
    const qint64 bytes = QFileInfo(media.video).size() + QFileInfo(media.audio).size();
    return QStringLiteral(" (") + QString::number(static_cast<double>(bytes) / (1024 * 1024), 'f', 0) +
           QStringLiteral(" MiB)");
}
