#include "stream_adapter.h"

#include "backend_texts.h"
#include "download/download_error.h"
#include "mp3_conversion.h"

#include <QFile>
#include <QFileInfo>

QString StreamAdapter::display_name() const { return QString::fromUtf16(STREAM_DISPLAY_NAME); }

QString StreamAdapter::install_instruction() const { return QString::fromUtf16(STREAM_INSTALL_INSTRUCTION); }

bool StreamAdapter::download_with_stream_backend(const QString& url, const QString& save_path,
                                                 const QString& download_format, JobContext& context) {
    const QString name = display_name();
    try {
        const std::unique_ptr<StreamVideo> video =
            backend_->open_video(url, [&context] { return context.is_cancelled(); });
        if (download_format == QStringView(FORMAT_MP3)) {
            save_audio(*video, save_path, context);
        } else {
            save_video(*video, save_path, download_format, context);
        }
        return true;
    } catch (const StreamBackendError& failure) {
        throw DownloadError(QStringLiteral("Erro do ") + name + QStringLiteral(": ") + failure.text());
    } catch (const std::exception& failure) {
        throw DownloadError(QStringLiteral("Erro com ") + name + QStringLiteral(": ") + failure_text(failure));
    }
}

void StreamAdapter::save_audio(StreamVideo& video, const QString& save_path, JobContext& context) {
    const std::optional<StreamEntry> audio = first_stream(filter_streams(video.streams(), {.audio_only = true}));
    if (!audio) {
        throw DownloadError(QStringLiteral("Nenhum stream de áudio disponível"));
    }
    if (audio->extension != u"mp3") {
        require_ffmpeg(ffmpeg_);  // known before anything is transferred
    }
    context.post_status(QStringLiteral("Baixando áudio: ") + video.title());
    const QString saved = video.save(*audio, save_path);

    const QFileInfo saved_info(saved);
    const QString extension = saved_info.suffix().isEmpty() ? QString() : u'.' + saved_info.suffix();
    if (extension == u".mp3") {
        return;
    }
    // The site delivers AAC or Opus: a real MP3 is made at the quality chosen now.
    const QString base = saved.left(saved.size() - extension.size());
    convert_to_mp3(ffmpeg_, saved, base + QStringLiteral(".mp3"), context.audio_quality(),
                   [&context] { return context.is_cancelled(); });
    QFile::remove(saved);
}

void StreamAdapter::save_video(StreamVideo& video, const QString& save_path, const QString& download_format,
                               JobContext& context) {
    const QList<StreamEntry> streams = video.streams();
    const QString wanted =
        download_format == QStringView(FORMAT_MP4_720) ? QStringLiteral("720p") : QStringLiteral("360p");
    std::optional<StreamEntry> chosen = first_stream(
        filter_streams(streams, {.progressive = true, .extension = QStringLiteral("mp4"), .resolution = wanted}));
    if (!chosen) {
        chosen = first_stream(order_by_resolution_descending(
            filter_streams(streams, {.progressive = true, .extension = QStringLiteral("mp4")})));
    }
    if (!chosen) {
        throw DownloadError(QStringLiteral("Nenhum stream de vídeo MP4 disponível"));
    }
    context.post_status(QStringLiteral("Baixando vídeo: ") + video.title());
    video.save(*chosen, save_path);
}
