#include "shipped_backends.h"

#include "backend_texts.h"
#include "extractor_adapter.h"
#include "unbuilt_backend.h"
#include "yt_dlp_backend.h"

Backends shipped_backends(const ProbeResult& probe) {
    return Backends{std::make_shared<UnbuiltBackend>(QString::fromUtf16(STREAM_DISPLAY_NAME),
                                                     QString::fromUtf16(STREAM_INSTALL_INSTRUCTION)),
                    std::make_shared<ExtractorAdapter>(std::make_shared<YtDlpBackend>(probe.extractor_tools)),
                    QString::fromUtf16(UPGRADE_INSTRUCTION)};
}
