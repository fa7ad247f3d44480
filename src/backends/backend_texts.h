#pragma once

// The one line of advice, shared by both back-ends, for a download that failed.
inline constexpr char16_t UPGRADE_INSTRUCTION[] =
    u"baixe a versão mais recente do yt-dlp (yt-dlp -U) e do Vostrel-Tube Downloader";
