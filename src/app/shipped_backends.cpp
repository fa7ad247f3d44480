#include "shipped_backends.h"

#include "backend_texts.h"
#include "extractor_adapter.h"
#include "site_stream_backend.h"
#include "stream_adapter.h"
#include "yt_dlp_backend.h"

Backends shipped_backends(const ProbeResult& probe) {
    return Backends{std::make_shared<StreamAdapter>(
                        std::make_shared<SiteStreamBackend>(shipped_site_config(), probe.extractor_tools.ffmpeg),
                        probe.extractor_tools.ffmpeg),
                    std::make_shared<ExtractorAdapter>(std::make_shared<YtDlpBackend>(probe.extractor_tools)),
                    QString::fromUtf16(UPGRADE_INSTRUCTION)};
}
