#pragma once

#include <QString>
#include <QStringView>

#include <array>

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

// The format a form starts with.
inline constexpr const DownloadFormat& DEFAULT_FORMAT = DOWNLOAD_FORMATS[0];

// The format of `key`; a key of no format counts as MP4 at 360p, as the adapters have always read it.
inline const DownloadFormat& download_format_of(QStringView key) {
    for (const DownloadFormat& format : DOWNLOAD_FORMATS) {
        if (key == QStringView(format.key)) {
            return format;
        }
    }
    return DOWNLOAD_FORMATS[2];
}
