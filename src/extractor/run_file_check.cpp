#include "run_file_check.h"

#include "base/link_count.h"
#include "base/system_failure.h"
#include "extractor_backend.h"
#include "media/media_duration.h"
#include "media/mp3_frames.h"
#include "media/mp3_length.h"
#include "media/mp4_structure.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

constexpr qint64 FULL_DISK_BYTES =
    qint64(1024) * 1024;  // less free space than this after a short file: the disk filled

// Whether the disk that holds `path` has (next to) no room left.
bool disk_full_at(const QString& path) {
    const qint64 available = QStorageInfo(path).bytesAvailable();
    return available >= 0 && available < FULL_DISK_BYTES;
}

}  // namespace

std::optional<QString> RunFileCheck::file_inside(const QString& reported) const {
    const QFileInfo file(QDir(work_folder_).absoluteFilePath(reported));
    if (file.isSymLink() || !file.isFile() || hard_link_count(file.filePath()) != 1) {
        return std::nullopt;
    }
    const QFileInfo canonical(file.canonicalFilePath());
    if (canonical.path() != QFileInfo(work_folder_).canonicalFilePath()) {
        return std::nullopt;
    }
    return canonical.filePath();
}

Failure RunFileCheck::explained(const Failure& failure) const {
    const auto told = [&failure](Failure known) {
        known.detail = failure.log_text();
        return known;
    };
    if (const std::optional<Failure> known = system_failure_in(failure.log_text())) {
        return told(*known);
    }
    // The tool's own report may name no cause ("Conversion failed!") while ffmpeg's words, or the
    // disk itself, tell it.
    if (const std::optional<Failure> known = system_failure_in(QString::fromUtf8(error_output_))) {
        return told(*known);
    }
    if (disk_full_at(work_folder_)) {
        return told(failure_from_words(FailureKind::destination, DISK_FULL));
    }
    return failure;
}

void RunFileCheck::check_complete(const QString& file, bool mp3, const std::optional<QString>& reported_source) const {
    // yt-dlp can end with success over a cut-off file, as when the disk fills during the MP3 step.
    if (QFileInfo(file).size() == 0) {
        throw ExtractorToolError(
            explained(failure_from_words(FailureKind::tool, u"o yt-dlp gerou um arquivo vazio; tente de novo")));
    }
    // ffmpeg may end with success after the disk filled under it, over a file cut anywhere; the source
    // stays in the work folder until this check, so the disk is still as full as the run left it.
    if (disk_full_at(file)) {
        throw ExtractorToolError(
            failure_from_words(FailureKind::destination, DISK_FULL,
                               QStringLiteral("o arquivo gerado pelo yt-dlp pode ter ficado incompleto")));
    }
    const Failure damaged = failure_from_words(
        FailureKind::tool, u"o arquivo gerado pelo yt-dlp está incompleto ou danificado; tente de novo", file);
    if (!mp3) {
        // An MP4's own structure shows whether it is whole, without starting ffprobe.
        if (const std::optional<bool> whole = mp4_structure_complete(file); whole.has_value()) {
            if (!*whole) {
                throw ExtractorToolError(explained(damaged));
            }
            return;
        }
        if (!ffprobe_.isEmpty() && !media_durations(ffprobe_, {file}, cancelled_).at(0).readable) {
            throw ExtractorToolError(explained(damaged));
        }
        return;
    }
    check_mp3_length(file, damaged, reported_source);
}

void RunFileCheck::check_mp3_length(const QString& file, const Failure& damaged,
                                    const std::optional<QString>& reported_source) const {
    // The MP3's frames and the source's own header (MP4, M4A, WebM) tell both lengths without a tool;
    // ffprobe is asked only for what they cannot tell (another container, an MP3 this reader does not know).
    const std::optional<QString> found_source = reported_source ? file_inside(*reported_source) : std::nullopt;
    const std::optional<QString> source = found_source && *found_source != file ? found_source : std::nullopt;
    const std::optional<Mp3Frames> frames = mp3_frames(file);
    if (frames && (!frames->whole || frames->seconds <= 0)) {
        throw ExtractorToolError(explained(damaged));
    }
    const std::optional<double> stated = source ? stated_seconds(*source) : std::nullopt;
    QStringList unknown;
    if (!frames) {
        unknown.append(file);
    }
    if (source && !stated) {
        unknown.append(*source);
    }
    // The two at the same time: one ffprobe's time instead of two.
    const QList<MediaDuration> probed = unknown.isEmpty() || ffprobe_.isEmpty()
                                            ? QList<MediaDuration>()
                                            : media_durations(ffprobe_, unknown, cancelled_);
    if (!frames && !probed.isEmpty() && !probed.at(0).readable) {
        throw ExtractorToolError(explained(damaged));
    }
    const std::optional<double> original_seconds =
        stated || !source || probed.isEmpty() ? stated : probed.constLast().seconds;
    if (!original_seconds) {
        return;
    }
    if (frames) {
        check_lengths(frames->seconds, *original_seconds);
    } else if (!probed.isEmpty()) {
        check_lengths(probed.at(0).seconds.value_or(0), *original_seconds);
    }
}

void RunFileCheck::check_lengths(double length, double original_seconds) const {
    if (const QString short_text = short_mp3_text(length, original_seconds); !short_text.isEmpty()) {
        throw ExtractorToolError(explained(short_mp3_failure(short_text)));
    }
}
