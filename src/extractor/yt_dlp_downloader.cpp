#include "yt_dlp_downloader.h"

#include "download/download_error.h"
#include "yt_dlp_output.h"

#include <QDir>
#include <QFileInfo>

namespace {

QProcessEnvironment utf8_environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Accented titles and folders must survive the pipe on Windows too.
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    environment.insert(QStringLiteral("PYTHONUTF8"), QStringLiteral("1"));
    return environment;
}

}  // namespace

void YtDlpDownloader::start(const QString& url) {
    url_ = url;
    info_ = {};
    saved_file_.reset();
    target_file_.reset();
    files_before_ = QDir(options_.output_folder).entryList(QDir::Files | QDir::Hidden);
    ended_ = false;
    run_ = std::make_unique<ChildProcess>(tools_.yt_dlp, yt_dlp_arguments(options_, tools_, url), utf8_environment(),
                                          options_.output_folder);
    if (!run_->start()) {
        ended_ = true;
        throw DownloadError(QStringLiteral("não foi possível iniciar o yt-dlp (") + tools_.yt_dlp +
                            QStringLiteral("): ") + run_->start_error());
    }
}

bool YtDlpDownloader::read_output(bool until_title) {
    while (const std::optional<QByteArray> line = run_->next_line(cancelled_)) {
        const YtDlpLine parsed = parse_yt_dlp_line(*line);
        if (parsed.kind == YtDlpLine::Kind::title) {
            info_.title = parsed.value;
            if (until_title) {
                return true;
            }
        } else if (parsed.kind == YtDlpLine::Kind::target) {
            target_file_ = parsed.value;
        } else if (parsed.kind == YtDlpLine::Kind::file) {
            saved_file_ = parsed.value;
        }
    }
    ended_ = true;
    return false;
}

void YtDlpDownloader::check_outcome() {
    switch (run_->finish(cancelled_)) {
        case ChildProcess::End::failed_to_start:
            throw DownloadError(QStringLiteral("não foi possível iniciar o yt-dlp: ") + run_->start_error());
        case ChildProcess::End::cancelled:
            remove_leftovers();
            throw DownloadError(QStringLiteral("download interrompido porque o programa está sendo fechado"));
        case ChildProcess::End::crashed:
            remove_leftovers();
            throw DownloadError(QStringLiteral("o yt-dlp terminou de forma inesperada"));
        case ChildProcess::End::finished:
            break;
    }
    const QString reported = yt_dlp_error_text(run_->error_output());
    if (run_->exit_code() != 0) {
        if (!reported.isEmpty()) {
            throw ExtractorDownloadError(reported);
        }
        const QString last_words = QString::fromUtf8(run_->error_output()).trimmed().section(u'\n', -1);
        throw DownloadError(QStringLiteral("o yt-dlp terminou com o código ") + QString::number(run_->exit_code()) +
                            (last_words.isEmpty() ? QString() : QStringLiteral(": ") + last_words));
    }
    if (!saved_file_ || !QFileInfo(QDir(options_.output_folder).absoluteFilePath(*saved_file_)).isFile()) {
        throw DownloadError(QStringLiteral("o yt-dlp terminou sem gerar nenhum arquivo"));
    }
}

void YtDlpDownloader::remove_leftovers() const {
    if (!target_file_) {
        return;
    }
    const QDir folder(options_.output_folder);
    const QFileInfo target(folder.absoluteFilePath(*target_file_));
    QStringList candidates{target.fileName(), target.fileName() + QStringLiteral(".part"),
                           target.fileName() + QStringLiteral(".ytdl")};
    if (options_.mp3_audio_quality) {
        candidates.append(target.completeBaseName() + QStringLiteral(".mp3"));  // the extraction writes it in place
    }
    for (const QString& name : candidates) {
        if (!files_before_.contains(name) && target.dir().exists(name)) {
            target.dir().remove(name);
        }
    }
}

ExtractorInfo YtDlpDownloader::fetch_information(const QString& url) {
    start(url);
    if (!read_output(true)) {
        check_outcome();  // ended before the transfer: report why
    }
    return info_;
}

void YtDlpDownloader::download(const QStringList& urls) {
    for (const QString& url : urls) {
        if (!run_ || url != url_) {
            start(url);
        }
        if (!ended_) {
            read_output(false);
        }
        check_outcome();
        run_.reset();
    }
}
