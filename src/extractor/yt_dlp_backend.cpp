#include "yt_dlp_backend.h"

#include "yt_dlp_downloader.h"

std::unique_ptr<ExtractorDownloader> YtDlpBackend::open_downloader(const ExtractorOptions& options,
                                                                   std::function<bool()> cancelled) {
    return std::make_unique<YtDlpDownloader>(tools_, options, std::move(cancelled), silence_limit_);
}
