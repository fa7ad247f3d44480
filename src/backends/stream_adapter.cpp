/*
 * Turns a download request into one saved file through the stream back-end. Both download entry
 * points run the same labelled attempt, which opens the video and lets the format key choose
 * between audio and video. Video, and audio that is already MP3, is saved straight into the chosen
 * folder; other audio goes to a work folder first and then through ffmpeg. A failure on the way
 * leaves with the back-end's name in front of its cause.
 */
#include "stream_adapter.h"

#include "backend_texts.h"
#include "base/file_naming.h"
#include "base/work_folder.h"
#include "context_hooks.h"
#include "download/download_error.h"
#include "download/download_format.h"
#include "labelled_attempt.h"
#include "media/cover_file.h"
#include "media/mp3_conversion.h"
#include "media/mp3_frames.h"
#include "media/mp3_length.h"

QString StreamAdapter::display_name() const { return QString::fromUtf16(STREAM_DISPLAY_NAME); }

QString StreamAdapter::install_instruction() const { return QString::fromUtf16(STREAM_INSTALL_INSTRUCTION); }

QString StreamAdapter::download(const DownloadRequest& request, JobContext& context) {
    return saved_with_stream_backend(request.url, request.save_path, request.download_format, context);
}

bool StreamAdapter::download_with_stream_backend(const QString& url, const QString& save_path,
                                                 const QString& download_format, JobContext& context) {
    saved_with_stream_backend(url, save_path, download_format, context);
    return true;
}

QString StreamAdapter::saved_with_stream_backend(const QString& url, const QString& save_path,
                                                 const QString& download_format, JobContext& context) {
    QString saved;
    // A StreamBackendError leaves here as "Erro do …", other standard exceptions as "Erro com …".
    // The lambda runs before this call returns, so capturing locals by reference holds and `saved`
    // is set whenever nothing was thrown.
    run_labelled_attempt<StreamBackendError>(display_name(), context, save_path, [&] {
        const std::unique_ptr<StreamVideo> video = backend_->open_video(
            url, context_hooks(context), [&context](const QString& text) { context.post_notice(text); });
        const DownloadFormat& format = download_format_of(download_format);
        saved = format.audio ? save_audio(*video, save_path, context) : save_video(*video, save_path, format, context);
    });
    return saved;
}

QString StreamAdapter::save_audio(StreamVideo& video, const QString& save_path, JobContext& context) {
    const std::optional<StreamEntry> audio = first_stream(filter_streams(video.streams(), {.audio_only = true}));
    if (!audio) {
        throw DownloadError(Failure{FailureKind::site, QStringLiteral("Nenhum stream de áudio disponível")});
    }
    const QString base = safe_file_base(video.title());
    // Only the exact extension "mp3" is kept as delivered; "m4a" or "webm", for example, takes the
    // conversion path and therefore needs ffmpeg.
    const bool convert = audio->extension != u"mp3";
    if (convert) {  // both known before anything is transferred
        require_ffmpeg(ffmpeg_);
        free_mp3_path(save_path, base);
    }
    context.post_status(QStringLiteral("Baixando áudio: ") + video.title());
    if (!convert) {
        return video.save(*audio, save_path, StreamVideo::Saved::as_result);
    }
    // The site delivers AAC or Opus: a real MP3 is made at the quality chosen now. The stream is only
    // the conversion's source, so it never enters the user's folder: it goes with this work folder
    // on every way out, a killed program's included (the next job sweeps it).
    const WorkFolder work(save_path);
    if (!work.valid()) {
        throw DownloadError(work.failure().told_as(QStringLiteral("não foi possível gravar na pasta escolhida")));
    }
    const QString saved = video.save(*audio, work.path(), StreamVideo::Saved::as_source);
    const auto cancelled = [&context] { return context.is_cancelled(); };
    // `work` is declared before the cover, so it is destroyed after it and after the conversion:
    // the source file stays readable until the MP3 is made.
    const CoverFile cover(video.cover(), ffmpeg_, cancelled);
    // A source cut short or made of two files converts without an error into a shorter MP3.
    const std::optional<double> source_seconds = stated_seconds(saved);
    const auto whole = [source_seconds](const QString& made) {
        const std::optional<Mp3Frames> frames = mp3_frames(made);
        if (source_seconds && frames) {
            // An MP3 whose frames are not whole counts as 0 seconds, whatever its frames add up
            // to, so it is compared as if nothing had been converted. The comparison needs both
            // lengths; when either could not be read, the result is accepted without it.
            if (const QString short_text = short_mp3_text(frames->whole ? frames->seconds : 0, *source_seconds);
                !short_text.isEmpty()) {
                throw StreamBackendError(short_mp3_failure(short_text));
            }
        }
    };
    return convert_to_mp3(ffmpeg_, saved, save_path, base, context.audio_quality(), {video.title(), video.channel()},
                          cover.path(), context_hooks(context), audio->length_ms, whole);
}

QString StreamAdapter::save_video(StreamVideo& video, const QString& save_path, const DownloadFormat& format,
                                  JobContext& context) {
    const QList<StreamEntry> streams = video.streams();
    // A format height of 720 becomes "720p", the form in which the filter takes a resolution.
    const QString wanted = QString::number(format.height) + u'p';
    std::optional<StreamEntry> chosen = first_stream(
        filter_streams(streams, {.progressive = true, .extension = QStringLiteral("mp4"), .resolution = wanted}));
    if (!chosen) {
        // The second choice drops the resolution but keeps progressive MP4. It has no ceiling at
        // the wanted height: if 480p is asked for and only 720p exists, 720p is saved.
        chosen = first_stream(order_by_resolution_descending(
            filter_streams(streams, {.progressive = true, .extension = QStringLiteral("mp4")})));
    }
    if (!chosen) {
        throw DownloadError(Failure{FailureKind::site, QStringLiteral("Nenhum stream de vídeo MP4 disponível")});
    }
    context.post_status(QStringLiteral("Baixando vídeo: ") + video.title());
    return video.save(*chosen, save_path, StreamVideo::Saved::as_result);
}
