#include "mp3_conversion.h"

#include "base/file_naming.h"
#include "base/work_folder.h"
#include "ffmpeg_run.h"
#include "media_error.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {
const QString MP3 = QStringLiteral("mp3");
}  // namespace

void require_ffmpeg(const QString& ffmpeg) {
    if (ffmpeg.isEmpty()) {
        throw MediaError(
            failure_from_words(FailureKind::tool, u"ffmpeg não encontrado; ele é necessário para gerar o MP3"));
    }
}

QString free_mp3_path(const QString& folder, const QString& base) {
    QString target = numbered_file_path(folder, base, MP3, 0);
    if (name_in_use(target)) {
        throw MediaError(QStringLiteral("já existe um arquivo chamado ") + QFileInfo(target).fileName() +
                         QStringLiteral("; nada foi substituído"));
    }
    return target;
}

QString convert_to_mp3(const QString& ffmpeg, const QString& source, const QString& folder, const QString& base,
                       const QString& kbps, const MediaTags& tags, const QString& cover, const JobHooks& hooks,
                       std::optional<qint64> length_ms, const std::function<void(const QString& made)>& check) {
    require_ffmpeg(ffmpeg);
    hooks.begin(JobStep::converting);
    const QString target = numbered_file_path(folder, base, MP3, 0);
    // ffmpeg opens its output by name: in a folder of this job's own, no link can be laid under that name.
    const WorkFolder work(folder);
    if (!work.valid()) {
        throw MediaError(work.failure().told_as(QStringLiteral("não foi possível criar o arquivo do MP3")));
    }
    const QString made = QDir(work.path()).filePath(QStringLiteral("audio.mp3"));
    QStringList arguments{QStringLiteral("-i"), source};
    if (!cover.isEmpty()) {
        arguments << QStringLiteral("-i") << cover;
    }
    arguments << QStringLiteral("-map") << QStringLiteral("0:a:0");
    if (!cover.isEmpty()) {
        // The picture as it is; its comment gives it the ID3 picture type "Cover (front)".
        arguments << QStringLiteral("-map") << QStringLiteral("1:v:0") << QStringLiteral("-codec:v")
                  << QStringLiteral("copy") << QStringLiteral("-metadata:s:v")
                  << QStringLiteral("comment=Cover (front)");
    }
    // Only the tags given here: whatever the site's stream file says of itself is left out.
    arguments << QStringLiteral("-map_metadata") << QStringLiteral("-1") << QStringLiteral("-codec:a")
              << QStringLiteral("libmp3lame") << QStringLiteral("-b:a") << kbps + u'k'
              << QStringLiteral("-id3v2_version") << QStringLiteral("3") << ffmpeg_tag_arguments(tags)
              << QStringLiteral("-f") << MP3 << made;
    run_ffmpeg(
        ffmpeg, arguments, {QStringLiteral("converter para MP3"), QStringLiteral("conversão interrompida")},
        [&hooks] { return hooks.is_cancelled(); },
        length_ms ? std::function<void(double)>([&hooks, length_ms](double seconds) {
            TransferProgress now;
            now.share = std::min(1.0, seconds * 1000 / double(*length_ms));
            hooks.report(now);
        })
                  : std::function<void(double)>());
    if (check) {
        check(made);
    }
    std::optional<QString> saved;
    hooks.place_file([&] {
        saved = move_part_to_final_name(made, target, folder, base, MP3);
        return saved.has_value();
    });
    if (!saved) {  // or the job was cancelled before: the MP3 goes with the work folder
        throw MediaError(failure_from_words(FailureKind::destination,
                                            u"não foi possível dar o nome final ao MP3; escolha outra pasta", target));
    }
    return *saved;
}
