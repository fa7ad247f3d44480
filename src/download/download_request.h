#pragma once

#include <QString>

// The job's three inputs, read from the form on the UI thread and handed to the worker by value.
struct DownloadRequest {
    QString url;
    QString save_path;
    QString download_format;
    // False once the job met a cause no back-end can mend (the video's verdict, the folder, the disk): a
    // back-end then runs only the tools already on this computer and fetches none.
    bool may_fetch_tools = true;
};
