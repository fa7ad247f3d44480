#include "yt_dlp_downloader.h"

#include "base/bounded_text.h"
#include "base/file_naming.h"
#include "base/work_folder.h"
#include "process/tool_locator.h"
#include "run_file_check.h"
#include "yt_dlp_output.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

constexpr qsizetype SHOWN_PATH_LIMIT = 200;  // a hostile tool's path stays a readable part of a notice

QProcessEnvironment utf8_environment() {
    QProcessEnvironment environment = tool_environment();
    // Accented titles and folders must survive the pipe on Windows too.
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    // PYTHONIOENCODING covers just the standard streams; Python's UTF-8 mode also covers file
    // names and text files.
    environment.insert(QStringLiteral("PYTHONUTF8"), QStringLiteral("1"));
    return environment;
}

QString shown(const QString& path) { return bounded_text(path, SHOWN_PATH_LIMIT); }

Failure not_started(const QString& detail) {
    return failure_from_words(
        FailureKind::tool, u"não foi possível iniciar o yt-dlp; ele pode estar danificado ou bloqueado pelo antivírus",
        detail);
}

// How much the run has written: its files grow while it downloads or converts without a word.
qint64 bytes_in(const QString& folder) {
    qint64 total = 0;
    // Files directly in the folder are counted, hidden ones too, but not those in subfolders; an
    // empty folder gives 0.
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        total += file.size();
    }
    return total;
}

}  // namespace

void YtDlpDownloader::start(const QString& url) {
    end_run();
    url_ = url;
    info_ = {};
    saved_file_.reset();
    target_file_.reset();
    transfers_ = 1;
    transfers_finished_ = 0;
    ended_ = false;
    // A hidden name of this run's own, never one a user or another run has.
    work_folder_ = std::make_unique<WorkFolder>(options_.output_folder);
    if (!work_folder_->valid()) {
        const Failure reason = work_folder_->failure();
        work_folder_.reset();
        throw ExtractorToolError(reason.told_as(QStringLiteral("não foi possível criar uma pasta de trabalho")));
    }
    const QString folder = work_folder_->path();
    run_ = std::make_unique<ChildProcess>(tools_.yt_dlp, yt_dlp_arguments(options_, tools_, url), utf8_environment(),
                                          folder);
    run_->set_silence_limit(silence_limit_, [folder] { return bytes_in(folder); });
    if (!run_->start()) {
        ended_ = true;
        throw ExtractorToolError(not_started(tools_.yt_dlp + QStringLiteral(": ") + run_->start_error()));
    }
}

// Picks up where the last call stopped. False says just that no more lines came; made_file finds
// out why from finish.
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
            // A line without readable JSON text gives an empty value, which clears saved_file_,
            // and made_file then reports that no file came out.
            saved_file_ = parsed.value;
        } else if (parsed.kind == YtDlpLine::Kind::formats && parsed.value) {
            // "137+140" has one plus, so two transfers; a single id gives one. yt-dlp prints this
            // before the download, so the count is there for the first progress line.
            transfers_ = int(parsed.value->count(u'+')) + 1;
        } else if (parsed.kind == YtDlpLine::Kind::progress && parsed.progress) {
            on_progress(*parsed.progress);
        }
    }
    ended_ = true;
    return false;
}

void YtDlpDownloader::on_progress(const YtDlpProgress& progress) {
    hooks_.report(progress.transfer);
    // Counts finished transfers and matches once, on the last: with two, the first gives 1 and
    // nothing begins, the second gives 2 and the next step does. MP3 conversion takes precedence
    // over a join.
    if (progress.finished && ++transfers_finished_ == transfers_) {
        if (options_.mp3_audio_quality) {
            hooks_.begin(JobStep::converting);
        } else if (transfers_ > 1) {
            hooks_.begin(JobStep::joining);
        }
    }
}

QString YtDlpDownloader::made_file() {
    switch (run_->finish(cancelled_)) {
        case ChildProcess::End::failed_to_start:
            throw ExtractorToolError(not_started(tools_.yt_dlp + QStringLiteral(": ") + run_->start_error()));
        case ChildProcess::End::cancelled:
            throw ExtractorToolError(QStringLiteral("download interrompido"));
        case ChildProcess::End::crashed:
            throw ExtractorToolError(
                failure_from_words(FailureKind::tool, u"o yt-dlp terminou de forma inesperada; tente de novo"));
        case ChildProcess::End::silent:
            throw ExtractorToolError(failure_from_words(
                FailureKind::tool, u"o yt-dlp parou de responder e foi encerrado; tente de novo",
                QStringLiteral("nenhum sinal em ") +
                    QString::number(std::max<qint64>(1, silence_limit_.count() / 1000)) + QStringLiteral(" s")));
        case ChildProcess::End::finished:
            break;
    }
    // Its own words go to the log whole: the notice shows only the cause they name.
    if (!run_->error_output().trimmed().isEmpty()) {
        hooks_.log(QStringLiteral("yt-dlp escreveu:\n") + QString::fromUtf8(run_->error_output()));
    }
    const RunFileCheck check(work_folder_->path(), tools_.ffprobe, run_->error_output(), cancelled_);
    const QString reported = yt_dlp_error_text(run_->error_output());
    if (run_->exit_code() != 0) {
        if (!reported.isEmpty()) {
            const std::optional<Failure> cause = yt_dlp_failure(run_->error_output(), !tools_.deno.isEmpty());
            const Failure failure = cause ? *cause : check.explained(unknown_yt_dlp_failure(reported));
            if (yt_dlp_outrun(run_->error_output())) {
                throw YtDlpOutrunError(failure);
            }
            throw ExtractorDownloadError(failure);
        }
        // Its code and last words (a debug line may carry a visitor id) are the log's.
        const QString last_words = run_->last_error_line();
        throw ExtractorToolError(check.explained(unknown_yt_dlp_failure(
            QStringLiteral("o yt-dlp terminou com o código ") + QString::number(run_->exit_code()) +
            (last_words.isEmpty() ? QString() : QStringLiteral(": ") + last_words))));
    }
    if (!saved_file_) {
        throw ExtractorToolError(failure_from_words(FailureKind::tool, u"o yt-dlp terminou sem gerar nenhum arquivo"));
    }
    const std::optional<QString> file = check.file_inside(*saved_file_);
    if (!file) {
        throw ExtractorToolError(failure_from_words(
            FailureKind::tool,
            u"o yt-dlp apontou como resultado um arquivo que não lhe foi pedido; nada foi usado nem apagado",
            QStringLiteral("o arquivo está fora da sua pasta de trabalho: ") + shown(*saved_file_)));
    }
    check.check_complete(*file, options_.mp3_audio_quality.has_value(), target_file_);
    return *file;
}

bool YtDlpDownloader::restarted_without_cover() {
    // yt-dlp fails a whole run when the thumbnail is no picture its ffmpeg can convert or embed, and
    // then leaves that picture in the work folder. The file matters more than its cover.
    if (!options_.embed_cover || run_->finish(cancelled_) != ChildProcess::End::finished || run_->exit_code() == 0) {
        return false;
    }
    const QString reported = yt_dlp_error_text(run_->error_output());
    if (!reported.contains(u"Preprocessing:") && !reported.contains(u"Postprocessing:")) {
        return false;
    }
    const QStringList pictures = QDir(work_folder_->path())
                                     .entryList({QStringLiteral("*.jpg"), QStringLiteral("*.webp"),
                                                 QStringLiteral("*.png"), QStringLiteral("*.jpeg")},
                                                QDir::Files | QDir::Hidden);
    if (pictures.isEmpty()) {
        return false;
    }
    // Must come before start, which builds the arguments from options_. It also limits this to one
    // restart, as the first check above then fails.
    options_.embed_cover = false;
    start(url_);
    return true;
}

QString YtDlpDownloader::moved_to_destination(const QString& file) const {
    // The base name is yt-dlp's own, made safe for Windows by it, and once more by the program's own rules,
    // which give a name left empty (a title only of invisible marks: ".mp4") the fallback name; only a
    // free " (N)" may be added.
    const QFileInfo made(file);
    std::optional<QString> moved;
    hooks_.place_file([&] {
        moved = move_to_free_name(file, options_.output_folder, safe_file_base(made.completeBaseName()), made.suffix());
        return moved.has_value();
    });
    if (!moved) {  // or the job was cancelled before: the file goes with the work folder
        throw ExtractorToolError(
            failure_from_words(FailureKind::destination,
                               u"não foi possível mover o arquivo baixado para a pasta de destino; escolha outra pasta",
                               shown(made.fileName())));
    }
    return *moved;
}

void YtDlpDownloader::end_run() {
    // The process goes first, because it works and holds files open in the folder removed next.
    run_.reset();
    work_folder_.reset();
}

ExtractorInfo YtDlpDownloader::fetch_information(const QString& url) {
    start(url);
    // Goes round a second time only after a restart. A run that succeeds without a title line
    // leaves through the break, with the title empty.
    while (!read_output(true)) {
        if (!restarted_without_cover()) {
            made_file();  // ended before the transfer: report why
            break;
        }
    }
    return info_;
}

QString YtDlpDownloader::download(const QString& url) {
    // Runs on a throw as well, and after the return value is made, when the file has already left
    // the work folder.
    const auto always = qScopeGuard([this] { end_run(); });
    if (!run_ || url != url_) {
        start(url);
    }
    // A run that already ended in fetch_information has no output left to read.
    if (!ended_) {
        read_output(false);
    }
    if (restarted_without_cover()) {
        read_output(false);
    }
    return moved_to_destination(made_file());
}
