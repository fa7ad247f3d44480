#include "yt_dlp_backend.h"

#include "yt_dlp_downloader.h"

std::unique_ptr<ExtractorDownloader> YtDlpBackend::open_downloader(const ExtractorOptions& options, JobHooks hooks) {
    return std::make_unique<YtDlpDownloader>(tools_, options, std::move(hooks), silence_limit_);
}
