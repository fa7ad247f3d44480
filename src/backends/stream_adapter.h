#pragma once

#include "download/download_backend.h"
#include "download/download_format.h"
#include "stream/stream_backend.h"

// The first back-end in line: picks a stream for the format key, saves it and, for audio, makes it a real MP3.
class StreamAdapter final : public DownloadBackend {
public:
    StreamAdapter(std::shared_ptr<StreamBackend> backend, QString ffmpeg)
        : backend_(std::move(backend)), ffmpeg_(std::move(ffmpeg)) {}

    QString display_name() const override;
    QString install_instruction() const override;
    QString download(const DownloadRequest& request, JobContext& context) override;

    // True once the file is saved; a failure is thrown, labelled "Erro do …" or "Erro com …".
    bool download_with_stream_backend(const QString& url, const QString& save_path, const QString& download_format,
                                      JobContext& context);

private:
    // The saved file's path.
    QString saved_with_stream_backend(const QString& url, const QString& save_path, const QString& download_format,
                                      JobContext& context);
    QString save_audio(StreamVideo& video, const QString& save_path, JobContext& context);
    static QString save_video(StreamVideo& video, const QString& save_path, const DownloadFormat& format,
                              JobContext& context);

    std::shared_ptr<StreamBackend> backend_;
    QString ffmpeg_;
};
