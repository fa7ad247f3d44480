/*
 * Runs one download through the extractor and words its texts for the user. Both download entry
 * points lead to the same private method, which builds the options, opens a downloader for this
 * job alone, asks it for the title and then has it save the file. Progress, steps and cancelling
 * pass through the hooks made from the job's context, while failures leave as exceptions.
 */
#include "extractor_adapter.h"

#include "backend_texts.h"
#include "context_hooks.h"
#include "download/download_format.h"
#include "labelled_attempt.h"

QString ExtractorAdapter::display_name() const { return QString::fromUtf16(EXTRACTOR_DISPLAY_NAME); }

QString ExtractorAdapter::install_instruction() const { return QString::fromUtf16(EXTRACTOR_INSTALL_INSTRUCTION); }

QString ExtractorAdapter::upgrade_instruction() const {
    switch (backend_->tool_owner()) {
        case ToolOwner::program:
            return QString::fromUtf16(OWN_YT_DLP_UPGRADE_INSTRUCTION);
        case ToolOwner::none:
            return QString::fromUtf16(NO_YT_DLP_UPGRADE_INSTRUCTION);
        case ToolOwner::user:
            break;
    }
    return QString::fromUtf16(UPGRADE_INSTRUCTION);
}

ExtractorOptions ExtractorAdapter::options_for(const QString& save_path, const QString& download_format,
                                               const QString& audio_quality) {
    ExtractorOptions options;
    options.output_folder = save_path;
    options.output_template = QStringLiteral("%(title)s.%(ext)s");
    const DownloadFormat& format = download_format_of(download_format);
    if (format.audio) {
        // Takes the best audio-only stream, or the best combined one where a site offers no
        // separate audio.
        options.format_selection = QStringLiteral("bestaudio/best");
        options.mp3_audio_quality = audio_quality;
    } else {
        // Sites often offer their taller videos only as separate video and audio streams.
        options.max_height = format.height;
        // A height of 720 gives "best[height<=720]/best": the best single file up to 720 lines, or
        // the best of any height when none is that small.
        options.format_selection =
            QStringLiteral("best[height<=") + QString::number(options.max_height) + QStringLiteral("]/best");
        options.join_video_and_audio = true;
    }
    return options;
}

QString ExtractorAdapter::download(const DownloadRequest& request, JobContext& context) {
    return saved_with_extractor_backend(request.url, request.save_path, request.download_format, context,
                                        request.may_fetch_tools);
}

bool ExtractorAdapter::can_run_without_fetching() const { return backend_->has_tool(); }

// The result is never false, since a failure leaves as an exception; fetching tools is allowed
// here by the default argument.
bool ExtractorAdapter::download_with_extractor_backend(const QString& url, const QString& save_path,
                                                       const QString& download_format, JobContext& context) {
    saved_with_extractor_backend(url, save_path, download_format, context);
    return true;
}

QString ExtractorAdapter::saved_with_extractor_backend(const QString& url, const QString& save_path,
                                                       const QString& download_format, JobContext& context,
                                                       bool may_fetch_tools) {
    QString saved;
    run_labelled_attempt<ExtractorDownloadError>(display_name(), context, save_path, [&] {
        // Read now, not when the job began: the user may have changed it meanwhile.
        const QString quality = download_format_of(download_format).audio ? context.audio_quality() : QString();
        ExtractorOptions options = options_for(save_path, download_format, quality);
        options.fetch_tool = may_fetch_tools;
        // The hooks hold a reference to the context, so the downloader stays local to the attempt
        // and is gone before the context can be.
        const std::unique_ptr<ExtractorDownloader> downloader =
            backend_->open_downloader(options, context_hooks(context));
        // Asked for before the transfer so that the status line can name the video; without a
        // title it reads "Baixando: vídeo".
        const ExtractorInfo info = downloader->fetch_information(url);
        context.post_status(QStringLiteral("Baixando: ") + info.title.value_or(QStringLiteral("vídeo")));
        saved = downloader->download(url);
    });
    return saved;
}
