#include "extractor_adapter.h"

#include "backend_texts.h"
#include "download/download_error.h"

QString ExtractorAdapter::display_name() const { return QString::fromUtf16(EXTRACTOR_DISPLAY_NAME); }

QString ExtractorAdapter::install_instruction() const { return QString::fromUtf16(EXTRACTOR_INSTALL_INSTRUCTION); }

ExtractorOptions ExtractorAdapter::options_for(const QString& save_path, const QString& download_format,
                                               const QString& audio_quality) {
    ExtractorOptions options;
    options.output_folder = save_path;
    options.output_template = QStringLiteral("%(title)s.%(ext)s");
    if (download_format == QStringView(FORMAT_MP3)) {
        options.format_selection = QStringLiteral("bestaudio/best");
        options.mp3_audio_quality = audio_quality;
    } else {
        // Sites often offer their taller videos only as separate video and audio streams.
        options.max_height = download_format == QStringView(FORMAT_MP4_720) ? 720 : 360;
        options.format_selection =
            QStringLiteral("best[height<=") + QString::number(options.max_height) + QStringLiteral("]/best");
        options.join_video_and_audio = true;
    }
    return options;
}

bool ExtractorAdapter::download_with_extractor_backend(const QString& url, const QString& save_path,
                                                       const QString& download_format, JobContext& context) {
    const QString name = display_name();
    try {
        const QString quality = download_format == QStringView(FORMAT_MP3) ? context.audio_quality() : QString();
        const std::unique_ptr<ExtractorDownloader> downloader = backend_->open_downloader(
            options_for(save_path, download_format, quality), [&context] { return context.is_cancelled(); });
        const ExtractorInfo info = downloader->fetch_information(url);
        context.post_status(QStringLiteral("Baixando: ") + info.title.value_or(QStringLiteral("vídeo")));
        downloader->download({url});
        return true;
    } catch (const ExtractorDownloadError& failure) {
        throw DownloadError(QStringLiteral("Erro do ") + name + QStringLiteral(": ") + failure.text());
    } catch (const std::exception& failure) {
        throw DownloadError(QStringLiteral("Erro com ") + name + QStringLiteral(": ") + failure_text(failure));
    }
}
