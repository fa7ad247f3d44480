#pragma once

#include <QStringView>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

// What each format key means, for the form and for both adapters. A new format is one more line.
struct DownloadFormat {
    const char16_t* key;    // "mp3", "mp4_720", "mp4_360": what the job carries
    const char16_t* label;  // the radio button's caption
    bool audio;             // MP3 audio, or else MP4 video
    int height;             // the video's lines; 0 for audio
};

inline constexpr std::array DOWNLOAD_FORMATS{
    DownloadFormat{u"mp3", u"MP3 (Áudio)", true, 0},
    DownloadFormat{u"mp4_720", u"MP4 (Vídeo - 720p)", false, 720},
    DownloadFormat{u"mp4_360", u"MP4 (Vídeo - 360p)", false, 360},
};

// The table's format of `key`, for keys written in the code: a key the table lacks stops the build.
consteval const DownloadFormat& listed_format(std::u16string_view key) {
    const auto* found = std::find_if(DOWNLOAD_FORMATS.begin(), DOWNLOAD_FORMATS.end(),
                                     [key](const DownloadFormat& format) { return key == format.key; });
    if (found == DOWNLOAD_FORMATS.end()) {
        throw std::invalid_argument("no format of that key");
    }
    return *found;
}

// The format a form starts with.
inline constexpr const DownloadFormat& DEFAULT_FORMAT = listed_format(u"mp3");

// The format of `key`; a key of no format counts as MP4 at 360p, as the adapters have always read it.
inline const DownloadFormat& download_format_of(QStringView key) {
    const auto* found = std::find_if(DOWNLOAD_FORMATS.begin(), DOWNLOAD_FORMATS.end(),
                                     [key](const DownloadFormat& format) { return key == QStringView(format.key); });
    return found == DOWNLOAD_FORMATS.end() ? listed_format(u"mp4_360") : *found;
}
