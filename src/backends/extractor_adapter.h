#pragma once

#include "download/download_backend.h"
#include "extractor/extractor_backend.h"

// The second back-end in line: turns a format key and the chosen audio quality into the extractor's options.
class ExtractorAdapter final : public DownloadBackend {
public:
    explicit ExtractorAdapter(std::shared_ptr<ExtractorBackend> backend) : backend_(std::move(backend)) {}

    QString display_name() const override;
    QString install_instruction() const override;
    QString download(const DownloadRequest& request, JobContext& context) override;
    QString failure_advice() const override { return backend_->failure_advice(); }
    QString upgrade_instruction() const override;
    bool can_run_without_fetching() const override;

    // True once the file is saved; a failure is thrown, labelled "Erro do …" or "Erro com …".
    bool download_with_extractor_backend(const QString& url, const QString& save_path, const QString& download_format,
                                         JobContext& context);

    // The option set for a format key; `audio_quality` matters only for "mp3".
    static ExtractorOptions options_for(const QString& save_path, const QString& download_format,
                                        const QString& audio_quality);

private:
    // The saved file's path.
    QString saved_with_extractor_backend(const QString& url, const QString& save_path, const QString& download_format,
                                         JobContext& context, bool may_fetch_tools = true);

    std::shared_ptr<ExtractorBackend> backend_;
};
