#include "startup_probe.h"

#include "site_stream_backend.h"
#include "yt_dlp_backend.h"

ProbeResult probe_backends(const QString& program_folder) {
    ProbeResult result;
    result.extractor_tools = YtDlpBackend::find_tools(program_folder);
    result.availability.STREAM_BACKEND_AVAILABLE = SiteStreamBackend::usable();
    result.availability.EXTRACTOR_BACKEND_AVAILABLE = !result.extractor_tools.yt_dlp.isEmpty();
    return result;
}
