#pragma once

#include <QString>

// The job's three inputs, read from the form on the UI thread and handed to the worker by value.
struct DownloadRequest {
    QString url;
    QString save_path;
    QString download_format;
};
