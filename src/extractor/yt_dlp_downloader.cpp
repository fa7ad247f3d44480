#include "yt_dlp_downloader.h"

#include "base/bounded_text.h"
#include "base/file_naming.h"
#include "base/link_count.h"
#include "base/system_failure.h"
#include "base/work_folder.h"
#include "media_duration.h"
#include "mp3_frames.h"
#include "mp4_structure.h"
#include "webm_duration.h"
#include "yt_dlp_output.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStorageInfo>

#include <cmath>

namespace {

constexpr qsizetype SHOWN_PATH_LIMIT = 200;  // a hostile tool's path stays a readable part of a notice
constexpr qint64 FULL_DISK_BYTES =
    qint64(1024) * 1024;                            // less free space than this after a short file: the disk filled
constexpr double DURATION_TOLERANCE_S = 0.5;        // an encoder's padding and frame rounding, plus…
constexpr double DURATION_TOLERANCE_SHARE = 0.005;  // …a share of the length for sources that state it loosely

QProcessEnvironment utf8_environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Accented titles and folders must survive the pipe on Windows too.
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    environment.insert(QStringLiteral("PYTHONUTF8"), QStringLiteral("1"));
    return environment;
}

QString shown(const QString& path) { return bounded_text(path, SHOWN_PATH_LIMIT); }

// Whether the disk that holds `path` has (next to) no room left.
bool disk_full_at(const QString& path) {
    const qint64 available = QStorageInfo(path).bytesAvailable();
    return available >= 0 && available < FULL_DISK_BYTES;
}

// How much the run has written: its files grow while it downloads or converts without a word.
qint64 bytes_in(const QString& folder) {
    qint64 total = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        total += file.size();
    }
    return total;
}

// `reported` (as yt-dlp printed it, relative to its working folder or absolute) when it names a
// regular file, not a link, directly inside `folder`, and has no other name: a hard link made in the
// folder is a file of someone else's, wherever its other name is.
std::optional<QString> file_inside(const QString& folder, const QString& reported) {
    const QFileInfo file(QDir(folder).absoluteFilePath(reported));
    if (file.isSymLink() || !file.isFile() || hard_link_count(file.filePath()) != 1) {
        return std::nullopt;
    }
    const QFileInfo canonical(file.canonicalFilePath());
    if (canonical.path() != QFileInfo(folder).canonicalFilePath()) {
        return std::nullopt;
    }
    return canonical.filePath();
}

// The length a source in a container this program reads states of itself (MP4 and M4A, WebM).
std::optional<double> stated_seconds(const QString& path) {
    if (const std::optional<double> seconds = mp4_sound_seconds(path)) {
        return seconds;
    }
    return webm_seconds(path);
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
        const QString reason = work_folder_->error_text();
        work_folder_.reset();
        throw ExtractorToolError(QStringLiteral("não foi possível criar uma pasta de trabalho em ") +
                                 shown(options_.output_folder) + QStringLiteral(": ") + reason);
    }
    const QString folder = work_folder_->path();
    run_ = std::make_unique<ChildProcess>(tools_.yt_dlp, yt_dlp_arguments(options_, tools_, url), utf8_environment(),
                                          folder);
    run_->set_silence_limit(silence_limit_, [folder] { return bytes_in(folder); });
    if (!run_->start()) {
        ended_ = true;
        throw ExtractorToolError(QStringLiteral("não foi possível iniciar o yt-dlp (") + tools_.yt_dlp +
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
        } else if (parsed.kind == YtDlpLine::Kind::formats && parsed.value) {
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
            throw ExtractorToolError(QStringLiteral("não foi possível iniciar o yt-dlp: ") + run_->start_error());
        case ChildProcess::End::cancelled:
            throw ExtractorToolError(QStringLiteral("download interrompido porque o programa está sendo fechado"));
        case ChildProcess::End::crashed:
            throw ExtractorToolError(QStringLiteral("o yt-dlp terminou de forma inesperada"));
        case ChildProcess::End::silent:
            throw ExtractorToolError(QStringLiteral("o yt-dlp parou de responder (nenhum sinal em ") +
                                     QString::number(std::max<qint64>(1, silence_limit_.count() / 1000)) +
                                     QStringLiteral(" s) e foi encerrado"));
        case ChildProcess::End::finished:
            break;
    }
    const QString reported = yt_dlp_error_text(run_->error_output());
    if (run_->exit_code() != 0) {
        if (!reported.isEmpty()) {
            const std::optional<QString> cause = yt_dlp_failure_cause(run_->error_output());
            throw ExtractorDownloadError(cause ? *cause + QStringLiteral(": ") + reported : explained(reported));
        }
        const QString last_words = run_->last_error_line();
        throw ExtractorToolError(explained(QStringLiteral("o yt-dlp terminou com o código ") +
                                           QString::number(run_->exit_code()) +
                                           (last_words.isEmpty() ? QString() : QStringLiteral(": ") + last_words)));
    }
    if (!saved_file_) {
        throw ExtractorToolError(QStringLiteral("o yt-dlp terminou sem gerar nenhum arquivo"));
    }
    const std::optional<QString> file = file_inside(work_folder_->path(), *saved_file_);
    if (!file) {
        throw ExtractorToolError(QStringLiteral("o yt-dlp apontou como resultado um arquivo fora da sua pasta de "
                                                "trabalho; nada foi usado nem apagado: ") +
                                 shown(*saved_file_));
    }
    check_complete(*file);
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
    options_.embed_cover = false;
    start(url_);
    return true;
}

QString YtDlpDownloader::explained(const QString& failure) const {
    if (const std::optional<QString> reason = system_failure_words(failure)) {
        return *reason + QStringLiteral(": ") + failure;
    }
    // The tool's own report may name no cause ("Conversion failed!") while ffmpeg's words, or the
    // disk itself, tell it.
    if (const std::optional<QString> reason = system_failure_words(QString::fromUtf8(run_->error_output()))) {
        return *reason + QStringLiteral(": ") + failure;
    }
    if (disk_full_at(work_folder_->path())) {
        return QStringLiteral("o disco está cheio: ") + failure;
    }
    return failure;
}

void YtDlpDownloader::check_complete(const QString& file) {
    // yt-dlp can end with success over a cut-off file, as when the disk fills during the MP3 step.
    if (QFileInfo(file).size() == 0) {
        throw ExtractorToolError(explained(QStringLiteral("o yt-dlp gerou um arquivo vazio")));
    }
    // ffmpeg may end with success after the disk filled under it, over a file cut anywhere; the source
    // stays in the work folder until this check, so the disk is still as full as the run left it.
    if (disk_full_at(file)) {
        throw ExtractorToolError(
            QStringLiteral("o disco está cheio: o arquivo gerado pelo yt-dlp pode ter ficado incompleto"));
    }
    const QString damaged = QStringLiteral("o arquivo gerado pelo yt-dlp está incompleto ou danificado");
    if (!options_.mp3_audio_quality) {
        // An MP4's own structure shows whether it is whole, without starting ffprobe.
        if (const std::optional<bool> whole = mp4_structure_complete(file); whole.has_value()) {
            if (!*whole) {
                throw ExtractorToolError(explained(damaged));
            }
            return;
        }
        if (!tools_.ffprobe.isEmpty() && !media_durations(tools_.ffprobe, {file}, cancelled_).at(0).readable) {
            throw ExtractorToolError(explained(damaged));
        }
        return;
    }
    check_mp3_length(file, damaged);
}

void YtDlpDownloader::check_mp3_length(const QString& file, const QString& damaged) {
    // The MP3's frames and the source's own header (MP4, M4A, WebM) tell both lengths without a tool;
    // ffprobe is asked only for what they cannot tell (another container, an MP3 this reader does not know).
    const std::optional<QString> found_source =
        target_file_ ? file_inside(work_folder_->path(), *target_file_) : std::nullopt;
    const std::optional<QString> source = found_source && *found_source != file ? found_source : std::nullopt;
    const std::optional<Mp3Frames> frames = mp3_frames(file);
    if (frames && (!frames->whole || frames->seconds <= 0)) {
        throw ExtractorToolError(explained(damaged));
    }
    constexpr double UNKNOWN = -1;
    double length = frames ? frames->seconds : UNKNOWN;
    double original_seconds = source ? stated_seconds(*source).value_or(UNKNOWN) : UNKNOWN;
    QStringList unknown;
    if (!frames) {
        unknown.append(file);
    }
    if (source && original_seconds == UNKNOWN) {
        unknown.append(*source);
    }
    if (!unknown.isEmpty() && !tools_.ffprobe.isEmpty()) {
        // The two at the same time: one ffprobe's time instead of two.
        const QList<MediaDuration> durations = media_durations(tools_.ffprobe, unknown, cancelled_);
        if (!frames) {
            if (!durations.at(0).readable) {
                throw ExtractorToolError(explained(damaged));
            }
            length = durations.at(0).seconds.value_or(0);
        }
        if (source && original_seconds == UNKNOWN) {
            original_seconds = durations.constLast().seconds.value_or(UNKNOWN);
        }
    }
    if (original_seconds != UNKNOWN && length != UNKNOWN) {
        check_lengths(length, original_seconds);
    }
}

void YtDlpDownloader::check_lengths(double length, double original_seconds) const {
    const double tolerance = DURATION_TOLERANCE_S + DURATION_TOLERANCE_SHARE * original_seconds;
    if (length < original_seconds - tolerance) {
        throw ExtractorToolError(explained(QStringLiteral("o MP3 ficou incompleto (") +
                                           QString::number(std::lround(length)) + QStringLiteral(" s de ") +
                                           QString::number(std::lround(original_seconds)) + QStringLiteral(" s)")));
    }
}

QString YtDlpDownloader::moved_to_destination(const QString& file) const {
    // The base name is yt-dlp's own, already safe for Windows; only a free " (N)" may be added.
    const QFileInfo made(file);
    std::optional<QString> moved;
    hooks_.place_file([&] {
        moved = move_to_free_name(file, options_.output_folder, made.completeBaseName(), made.suffix());
        return moved.has_value();
    });
    if (!moved) {  // or the job was cancelled before: the file goes with the work folder
        throw ExtractorToolError(QStringLiteral("não foi possível mover o arquivo baixado para a pasta de destino: ") +
                                 shown(made.fileName()));
    }
    return *moved;
}

void YtDlpDownloader::end_run() {
    run_.reset();
    work_folder_.reset();
}

ExtractorInfo YtDlpDownloader::fetch_information(const QString& url) {
    start(url);
    while (!read_output(true)) {
        if (!restarted_without_cover()) {
            made_file();  // ended before the transfer: report why
            break;
        }
    }
    return info_;
}

QString YtDlpDownloader::download(const QString& url) {
    const auto always = qScopeGuard([this] { end_run(); });
    if (!run_ || url != url_) {
        start(url);
    }
    if (!ended_) {
        read_output(false);
    }
    if (restarted_without_cover()) {
        read_output(false);
    }
    return moved_to_destination(made_file());
}
