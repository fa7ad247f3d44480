#pragma once

#include "download_backend.h"
#include "download_error.h"

// A back-end this build does not contain yet: it has its texts, and every download fails.
class UnbuiltBackend final : public DownloadBackend {
public:
    UnbuiltBackend(QString name, QString instruction) : name_(std::move(name)), instruction_(std::move(instruction)) {}

    QString display_name() const override { return name_; }
    QString install_instruction() const override { return instruction_; }
    bool download(const DownloadRequest& /*request*/, JobContext& /*context*/) override {
        throw DownloadError(QStringLiteral("não incluído nesta versão"));
    }

private:
    QString name_;
    QString instruction_;
};
