/*
 * Builds the text a person reads when a back-end fails, while the log gets the full wording first.
 * Only a failure of unknown kind has the folder's path replaced.
 */
#include "failure_notice.h"

#include <QDir>

namespace {

// The folder as written in a text: as given, or with the system's separators.
QString without_folder(QString text, const QString& save_path) {
    // Replacing an empty string would insert the phrase between all characters.
    if (save_path.isEmpty()) {
        return text;
    }
    for (const QString& folder : {save_path, QDir::toNativeSeparators(save_path)}) {
        // This must precede the bare replacement, or " em <folder>" would become " em a pasta
        // escolhida".
        text.replace(QStringLiteral(" em ") + folder, QStringLiteral(" na pasta escolhida"));
        text.replace(folder, QStringLiteral("a pasta escolhida"));
    }
    return text;
}

}  // namespace

QString notice_cause(const Failure& failure, const QString& save_path) {
    if (failure.kind == FailureKind::unknown) {
        return without_folder(failure.words(), save_path);
    }
    return failure.words();
}

DownloadError labelled_failure(QStringView label, const QString& name, const Failure& failure, JobContext& context,
                               const QString& save_path) {
    context.log(name + QStringLiteral(" falhou: ") + failure.log_text());
    return {label + name + QStringLiteral(": ") + notice_cause(failure, save_path), failure};
}
