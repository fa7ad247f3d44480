#pragma once

#include <QString>

// Format keys: what the user asked for.
inline constexpr char16_t FORMAT_MP3[] = u"mp3";
inline constexpr char16_t FORMAT_MP4_720[] = u"mp4_720";
inline constexpr char16_t FORMAT_MP4_360[] = u"mp4_360";

// The job's three inputs, read from the form on the UI thread and handed to the worker by value.
struct DownloadRequest {
    QString url;
    QString save_path;
    QString download_format;
};
