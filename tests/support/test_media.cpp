/*
 * Builds test media by handing ffmpeg generated pictures and tones, and reads files back through
 * ffprobe's JSON. The make_ functions assemble an argument list and pass it to make_with_ffmpeg,
 * which either runs the local ffmpeg or, under wine, a host program whose result arrives through a
 * file. A failure reported by a tool ends the test program through qFatal, so the make_ functions
 * return paths without an error value. A test case that should be skipped instead has to ask
 * missing_tools first.
 */
#include "test_media.h"

#include "process/tool_locator.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <algorithm>

#ifdef Q_OS_WIN
#include "test_files.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtGlobal>

#include <chrono>
#include <windows.h>
#endif

namespace test_media {
namespace {

// Gives back standard output alone; standard error is shown only when the exit code is not zero.
// The wait is two minutes because QProcess would otherwise stop waiting after 30 seconds, which a
// slow encode can exceed.
QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    if (process.exitCode() != 0) {
        qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    }
    return process.readAllStandardOutput();
}

// Ends the program when the tool is absent, so callers use the path unchecked. missing_tools calls
// find_tool directly for that reason: it has to survive a missing tool to report it.
QString tool(const char* name) {
    const QString path = find_tool(QString::fromLatin1(name), {});
    if (path.isEmpty()) {
        qFatal("%s is not installed; run ./scripts/dev.sh test", name);
    }
    return path;
}

// Without -y ffmpeg refuses or asks before overwriting an existing output. The error level keeps
// standard error down to what is worth printing in a fatal message.
QStringList quiet() { return {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")}; }

#ifdef Q_OS_WIN
// The Unix name of a Windows path, from wine itself.
QString unix_path(const QString& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    // Only wine's kernel32 exports this function, so it is looked up at run time rather than
    // linked. On real Windows the lookup gives null and the call ends in the fatal message below.
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    const QString native = QDir::toNativeSeparators(path);
    char* name = unix_name ? unix_name(reinterpret_cast<LPCWSTR>(native.utf16())) : nullptr;
    if (name == nullptr) {
        qFatal("no Unix name for %s", qPrintable(path));
    }
    // The text is copied before the buffer goes back to the process heap; wine allocates it there
    // and leaves freeing it to the caller.
    const QString result = QString::fromUtf8(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}
#endif

}  // namespace

// Test media come from an ffmpeg with test sources and the H.264, AAC and Opus encoders. Under wine that is
// the host's, through scripts/wine_media_ffmpeg.sh (VOSTREL_MEDIA_FFMPEG), a Linux program wine starts and
// does not wait for, given Unix paths: the packaged ffmpeg.exe, the one the program and these tests use,
// has none of them.
void make_with_ffmpeg(const QStringList& arguments) {
#ifdef Q_OS_WIN
    const QString host_ffmpeg = qEnvironmentVariable("VOSTREL_MEDIA_FFMPEG");
    if (!host_ffmpeg.isEmpty()) {
        // Only arguments that begin with a drive and a slash are translated: "C:/work/a.mp4"
        // matches, while "0:v" and "testsrc=size=320x240" pass through unchanged. A path embedded
        // later in an argument would not be translated.
        static const QRegularExpression windows_path(QStringLiteral("^[A-Za-z]:[/\\\\]"));
        QTemporaryDir work;
        const QString done = work.filePath(QStringLiteral("done"));
        // The first argument names the file through which the result comes back; the ffmpeg
        // arguments follow it. The file lies in a new temporary folder for each call, so a result
        // from an earlier run cannot be mistaken for this one.
        QStringList host_arguments{unix_path(work.path()) + QStringLiteral("/done")};
        for (const QString& argument : quiet() + arguments) {
            host_arguments.append(windows_path.match(argument).hasMatch() ? unix_path(argument) : argument);
        }
        QProcess::execute(host_ffmpeg, host_arguments);
        // The return of execute does not mean that the encode has ended, so the appearance of the
        // file is what is waited for.
        QDeadlineTimer deadline(std::chrono::minutes(2));
        while (!QFile::exists(done) && !deadline.hasExpired()) {
            QThread::msleep(20);
        }
        // Trimming allows for a line break after the status. After a timeout the file is absent
        // and file_bytes gives an empty array, which differs from "0" and so counts as a failure
        // too.
        if (file_bytes(done).trimmed() != "0") {
            qFatal("the host's ffmpeg failed: %s", file_bytes(done + QStringLiteral(".log")).constData());
        }
        return;
    }
#endif
    run(ffmpeg(), quiet() + arguments);
}

QString yt_dlp() { return tool("yt-dlp"); }
// Collects all absent tools before answering, so one skip message names them together: with both
// missing, {"ffmpeg", "yt-dlp"} gives "needs ffmpeg, yt-dlp, not found on PATH" and the hint.
QString missing_tools(const QStringList& names) {
    QStringList missing;
    for (const QString& name : names) {
        if (find_tool(name, {}).isEmpty()) {
            missing.append(name);
        }
    }
    return missing.isEmpty() ? QString()
                             : QStringLiteral("needs ") + missing.join(QStringLiteral(", ")) +
                                   QStringLiteral(", not found on PATH (./scripts/dev.sh test installs them on Linux)");
}

QString ffmpeg() { return tool("ffmpeg"); }
QString ffprobe() { return tool("ffprobe"); }

// Both generated inputs are endless; -t after them limits the output and is what makes ffmpeg
// stop. The same holds for the other makers that pass -t.
QString make_clip(const QString& path, int seconds, int width, int height) {
    const QString size = QString::number(width) + u'x' + QString::number(height);
    make_with_ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("testsrc=size=") + size + QStringLiteral(":rate=10"),
                                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=440:sample_rate=44100"), QStringLiteral("-t"),
                                 QString::number(seconds), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                 QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-c:a"),
                                 QStringLiteral("aac"), QStringLiteral("-shortest"), path});
    return path;
}

QString make_video_only(const QString& path, int seconds, int width, int height) {
    const QString size = QString::number(width) + u'x' + QString::number(height);
    make_with_ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("testsrc=size=") + size + QStringLiteral(":rate=5"),
                                 QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-c:v"),
                                 QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                                 QStringLiteral("-an"), path});
    return path;
}

// The ending of the path picks the codec here and the container in ffmpeg, so the two must agree.
// Any ending but ".wav" and ".webm" gets AAC, and for ".webm" the caller's sample_rate is
// replaced.
QString make_audio(const QString& path, int seconds, int sample_rate) {
    QString codec = QStringLiteral("aac");
    if (path.endsWith(u".wav")) {
        codec = QStringLiteral("pcm_s16le");
    } else if (path.endsWith(u".webm")) {
        codec = QStringLiteral("libopus");
        sample_rate = 48000;  // the only rates Opus has, and the site's
    }
    make_with_ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=440:sample_rate=") + QString::number(sample_rate),
                                 QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-ac"),
                                 QStringLiteral("1"), QStringLiteral("-c:a"), codec, path});
    return path;
}

// The source never ends by itself, so the limit of one frame is what finishes the run; ffmpeg
// picks the picture format from the path's ending.
QString make_picture(const QString& path, int width, int height) {
    const QString size = QString::number(width) + u'x' + QString::number(height);
    make_with_ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("testsrc=size=") + size, QStringLiteral("-frames:v"),
                                 QStringLiteral("1"), path});
    return path;
}

// Encodes each height in a run of its own, into a subfolder such as v720, and adds its entry to
// the master playlist in the order given. The master is written last, once its variants exist.
QString make_hls_ladder(const QString& folder, const QList<int>& heights) {
    QByteArray master = "#EXTM3U\n#EXT-X-VERSION:3\n";
    for (const int height : heights) {
        // Integer arithmetic rounds the 16:9 width down to an even number: 480 gives 853, then
        // 426, then 852.
        const int width = height * 16 / 9 / 2 * 2;
        const QString variant = QStringLiteral("v") + QString::number(height);
        // ffmpeg's HLS output does not create the variant's folder by default, so it has to exist
        // before the run; mkpath also creates the parent.
        QDir(folder).mkpath(variant);
        const QString size = QString::number(width) + u'x' + QString::number(height);
        make_with_ffmpeg(
            QStringList{QStringLiteral("-f"),        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),        QStringLiteral("testsrc=size=") + size + QStringLiteral(":rate=5"),
                        QStringLiteral("-f"),        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),        QStringLiteral("sine=sample_rate=44100"),
                        QStringLiteral("-t"),        QStringLiteral("1"),
                        QStringLiteral("-c:v"),      QStringLiteral("libx264"),
                        QStringLiteral("-preset"),   QStringLiteral("ultrafast"),
                        QStringLiteral("-c:a"),      QStringLiteral("aac"),
                        QStringLiteral("-shortest"), QStringLiteral("-f"),
                        QStringLiteral("hls"),       QStringLiteral("-hls_time"),
                        QStringLiteral("2"),         QStringLiteral("-hls_playlist_type"),
                        QStringLiteral("vod"),       QDir(folder).filePath(variant + QStringLiteral("/index.m3u8"))});
        // A nominal figure, not a measured one: 720 gives 720000. It grows with the height, so a
        // reader that ranks by bandwidth and one that ranks by height agree. The entry's address
        // is relative to the master, so the tree can be served from anywhere.
        const int bandwidth = height * 1000;
        master += "#EXT-X-STREAM-INF:BANDWIDTH=" + QByteArray::number(bandwidth) + ",RESOLUTION=" + size.toLatin1() +
                  ",CODECS=\"avc1.42c01e,mp4a.40.2\"\n" + variant.toLatin1() + "/index.m3u8\n";
    }
    const QString master_path = QDir(folder).filePath(QStringLiteral("master.m3u8"));
    QFile file(master_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(master) != master.size()) {
        qFatal("cannot write %s", qPrintable(master_path));
    }
    return master_path;
}

// Unlike the HLS ladder, this takes one ffmpeg run, because a single manifest has to describe all
// the streams. The heights must not be empty: the result of max_element is dereferenced directly.
QString make_dash_ladder(const QString& folder, const QList<int>& heights) {
    QDir().mkpath(folder);
    QStringList arguments;
    const int tallest = *std::max_element(heights.cbegin(), heights.cend());
    // The source is drawn at the tallest size so that the other heights are scaled down from it,
    // never up.
    arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
              << QStringLiteral("testsrc=size=") + QString::number(tallest * 16 / 9 / 2 * 2) + u'x' +
                     QString::number(tallest) + QStringLiteral(":rate=10")
              << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
              << QStringLiteral("sine=sample_rate=44100") << QStringLiteral("-t") << QStringLiteral("2");
    // Each pass maps the same source once more as output video stream i and gives that stream its
    // own scale filter. For {360, 720} the source is 1280x720 and the outputs are 640x360 and
    // 1280x720; -2 keeps the proportions with an even width, which yuv420p needs.
    for (qsizetype i = 0; i < heights.size(); ++i) {
        arguments << QStringLiteral("-map") << QStringLiteral("0:v")
                  << QStringLiteral("-filter:v:") + QString::number(i)
                  << QStringLiteral("scale=-2:") + QString::number(heights[i]);
    }
    arguments << QStringLiteral("-map") << QStringLiteral("1:a") << QStringLiteral("-c:v") << QStringLiteral("libx264")
              << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt")
              << QStringLiteral("yuv420p") << QStringLiteral("-c:a") << QStringLiteral("aac")
              << QStringLiteral("-adaptation_sets") << QStringLiteral("id=0,streams=v id=1,streams=a")
              << QStringLiteral("-f") << QStringLiteral("dash")
              << QDir(folder).filePath(QStringLiteral("manifest.mpd"));
    make_with_ffmpeg(arguments);
    return QDir(folder).filePath(QStringLiteral("manifest.mpd"));
}

Probe probe(const QString& path) {
    const QByteArray json =
        run(ffprobe(), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                        QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"), path});
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    Probe result;
    const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
    // For a file without streams, at(0) is an undefined value that converts to an empty string, so
    // no check is needed.
    result.codec = streams.at(0).toObject().value(QStringLiteral("codec_name")).toString();
    for (const QJsonValue& stream : streams) {
        const QJsonObject fields = stream.toObject();
        result.codecs.append(fields.value(QStringLiteral("codec_name")).toString());
        // ffprobe lists a cover as a video stream. It stays in codecs, but the continue keeps it
        // out of height and video_codec, so an audio file with a cover still reports height 0.
        if (fields.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() == 1) {
            result.cover_codec = fields.value(QStringLiteral("codec_name")).toString();
            result.cover_kind =
                fields.value(QStringLiteral("tags")).toObject().value(QStringLiteral("comment")).toString();
            result.cover_width = fields.value(QStringLiteral("width")).toInt();
            continue;
        }
        result.height = std::max(result.height, fields.value(QStringLiteral("height")).toInt());
        const QString type = fields.value(QStringLiteral("codec_type")).toString();
        if (type == u"video" && result.video_codec.isEmpty()) {
            result.video_codec = fields.value(QStringLiteral("codec_name")).toString();
        }
        result.audio_streams += type == u"audio" ? 1 : 0;
    }
    const QJsonObject format = root.value(QStringLiteral("format")).toObject();
    result.container = format.value(QStringLiteral("format_name")).toString();
    const QJsonObject tags = format.value(QStringLiteral("tags")).toObject();
    // QJsonObject sorts its keys, so the names come in alphabetical order and not in the file's.
    result.tag_names = tags.keys();
    result.title = tags.value(QStringLiteral("title")).toString();
    result.artist = tags.value(QStringLiteral("artist")).toString();
    // ffprobe writes bit rates as JSON strings, hence the detour through text; a missing one
    // converts to 0.
    result.bit_rate = streams.at(0).toObject().value(QStringLiteral("bit_rate")).toString().toLongLong();
    // Some containers, WebM among them, often carry no rate per stream. The fallback is the rate
    // of the whole file, which includes its other streams and the container's overhead.
    if (result.bit_rate == 0) {
        result.bit_rate =
            root.value(QStringLiteral("format")).toObject().value(QStringLiteral("bit_rate")).toString().toLongLong();
    }
    return result;
}

}  // namespace test_media
