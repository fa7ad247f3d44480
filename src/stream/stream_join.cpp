#include "stream_join.h"

#include "base/file_naming.h"
#include "base/work_folder.h"
#include "media/ffmpeg_run.h"
#include "media/media_error.h"
#include "stream_saver.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

namespace {

// The extension alone does not settle the codec, since MP4 can hold others; the prefix is tested
// because profile and level follow it, as in "avc1.64001f".
bool is_h264_mp4(const StreamEntry& stream) {
    return stream.kind == StreamKind::video_only && stream.extension == u"mp4" && stream.codecs.startsWith(u"avc1");
}

// Takes the first match without comparing bit rates, so the choice depends on the order of
// `streams`.
std::optional<StreamEntry> best_aac(const QList<StreamEntry>& streams) {
    // Audio-only streams are listed best first.
    const auto aac = std::find_if(streams.cbegin(), streams.cend(), [](const StreamEntry& stream) {
        return stream.kind == StreamKind::audio_only && stream.extension == u"m4a" && stream.codecs.startsWith(u"mp4a");
    });
    return aac == streams.cend() ? std::nullopt : std::optional(*aac);
}

}  // namespace

QList<StreamEntry> with_joined_mp4(const QList<StreamEntry>& streams) {
    const std::optional<StreamEntry> audio = best_aac(streams);
    // The list goes back in its own order here; with audio it is regrouped below.
    if (!audio) {
        return streams;
    }
    // The video stream of the highest bit rate for each label, tallest first.
    QList<StreamEntry> videos;
    for (const StreamEntry& stream : streams) {
        // The label is the key for duplicates, so unlabelled streams would all be taken for one.
        if (!is_h264_mp4(stream) || stream.resolution.isEmpty()) {
            continue;
        }
        // A better stream replaces the kept one in place: "1080p" at 2000000 gives way to "1080p"
        // at 3000000, while an equal bit rate keeps the earlier one.
        const auto same = std::find_if(videos.begin(), videos.end(),
                                       [&](const StreamEntry& kept) { return kept.resolution == stream.resolution; });
        if (same == videos.end()) {
            videos.append(stream);
        } else if (stream.bitrate > same->bitrate) {
            *same = stream;
        }
    }
    std::stable_sort(videos.begin(), videos.end(),
                     [](const StreamEntry& a, const StreamEntry& b) { return a.height > b.height; });

    QList<StreamEntry> listed;
    for (const StreamEntry& stream : streams) {
        if (stream.kind == StreamKind::progressive) {
            listed.append(stream);
        }
    }
    for (const StreamEntry& video : videos) {
        StreamEntry joined;
        // The video stream is listed again below under this same itag, so the itag alone does not
        // identify an entry; a non-empty `joined_itags` marks the joined one. Its `url` stays
        // empty, because no single address serves it.
        joined.itag = video.itag;
        joined.kind = StreamKind::progressive;
        joined.extension = QStringLiteral("mp4");
        joined.resolution = video.resolution;
        joined.height = video.height;
        joined.bitrate = video.bitrate + audio->bitrate;
        // A sum with one part unknown would be too small, so the size stays unset unless both are
        // told.
        if (video.size && audio->size) {
            joined.size = *video.size + *audio->size;
        }
        joined.codecs = video.codecs + QStringLiteral(", ") + audio->codecs;
        joined.joined_itags = {video.itag, audio->itag};
        listed.append(joined);
    }
    for (const StreamEntry& stream : streams) {
        if (stream.kind != StreamKind::progressive) {
            listed.append(stream);
        }
    }
    return listed;
}

namespace {

// The two transfers of a joined file: the first failure is kept and stops the other.
class TwoTransfers final {
public:
    // Only a reference is kept, so `cancelled` must outlive this object.
    explicit TwoTransfers(const std::function<bool()>& cancelled) : cancelled_(cancelled) {}

    // Both threads may poll this while the other fails, hence the atomic flag. The function holds
    // `this` and must not outlive the object.
    std::function<bool()> stopped() {
        return [this] { return stop_ || cancelled_(); };
    }
    // Runs `save`, keeping its failure when it is the first.
    void run(const std::function<void()>& save) {
        // An exception leaving a thread's function would end the program, so every one is caught
        // here and carried over as a pointer.
        try {
            save();
        } catch (...) {
            const std::lock_guard lock(mutex_);
            // A transfer stopped by the flag may throw in turn; that later failure is dropped, so
            // the cause is what the caller sees. The lock makes the check and the store one step.
            if (!stop_) {
                first_failure_ = std::current_exception();
                stop_ = true;
            }
        }
    }
    // Reads without the lock, so call it only after the other thread is joined.
    void rethrow_first_failure() const {
        if (first_failure_) {
            std::rethrow_exception(first_failure_);
        }
    }

private:
    const std::function<bool()>& cancelled_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::exception_ptr first_failure_;
};

}  // namespace

QString save_joined(const SiteConfig& config, const StreamEntry& video, const StreamEntry& audio, const QString& folder,
                    const MediaTags& tags, const QString& ffmpeg, const JobHooks& hooks,
                    const StreamTransfer& transfer) {
    const QString& title = tags.title;
    const std::function<bool()> cancelled = [&hooks] { return hooks.is_cancelled(); };
    const WorkFolder work(folder);
    if (!work.valid()) {
        throw StreamBackendError(
            work.failure().told_as(QStringLiteral("não foi possível criar uma pasta de trabalho")));
    }
    if (video.size && audio.size) {                                  // each may fit alone while the two fill the disk
        constexpr qint64 most = std::numeric_limits<qint64>::max();  // two told sizes beyond any disk's
        require_room(work.path(), *video.size > most - *audio.size ? most : *video.size + *audio.size);
    }
    QString video_file;
    QString audio_file;
    {
        TwoTransfers transfers(cancelled);
        // Each thread has its own connection: Qt's network access belongs to the thread that made it.
        const auto fetch = [&](const StreamEntry& stream, const QString& name, QString& saved) {
            transfers.run([&] {
                BlockingHttp http(config, transfers.stopped());
                saved = save_stream(http, stream, work.path(), name, transfer);
            });
        };
        std::thread audio_thread([&] { fetch(audio, QStringLiteral("audio"), audio_file); });
        fetch(video, QStringLiteral("video"), video_file);
        audio_thread.join();
        transfers.rethrow_first_failure();
    }
    const QString joined = QDir(work.path()).filePath(QStringLiteral("joined.mp4"));
    // Only the tags given here: whatever the site's stream files say of themselves is left out.
    try {
        hooks.begin(JobStep::joining);
        run_ffmpeg(ffmpeg,
                   QStringList{QStringLiteral("-i"), video_file, QStringLiteral("-i"), audio_file,
                               QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-map"),
                               QStringLiteral("1:a:0"), QStringLiteral("-map_metadata"), QStringLiteral("-1"),
                               QStringLiteral("-c"), QStringLiteral("copy")} +
                       ffmpeg_tag_arguments(tags) +
                       QStringList{QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("-f"),
                                   QStringLiteral("mp4"), joined},
                   {QStringLiteral("juntar vídeo e áudio"), QStringLiteral("junção interrompida")}, cancelled);
    } catch (const MediaError& failure) {
        throw StreamBackendError(failure.failure());  // a failure of this back-end's own step
    }
    // Never replaces a file, even one that appeared while the streams were joined.
    std::optional<QString> target;
    hooks.place_file([&] {
        target = move_to_free_name(joined, folder, safe_file_base(title), QStringLiteral("mp4"));
        return target.has_value();
    });
    if (!target) {  // or the job was cancelled before: the file goes with the work folder
        throw StreamBackendError(failure_from_words(
            FailureKind::destination, u"não foi possível dar o nome final ao arquivo; escolha outra pasta",
            safe_file_base(title) + QStringLiteral(".mp4")));
    }
    return *target;
}
