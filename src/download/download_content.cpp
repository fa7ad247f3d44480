#include "download_content.h"

#include "base/bounded_text.h"
#include "base/work_folder.h"
#include "download_error.h"
#include "progress_throttle.h"
#include "video_link.h"

#include <QStringList>

#include <utility>

namespace {

// The context the back-ends see: the reporter's, with its progress thinned out and completed.
class ThrottledContext final : public JobContext {
public:
    // Owns neither argument, so both must outlive it; `log` may be null, and then log() does
    // nothing.
    ThrottledContext(JobReporter& reporter, JobLog* log) : reporter_(reporter), log_(log) {}

    void post_status(const QString& text) override {
        throttle_.restart();
        log(text);
        reporter_.post_status(text);
    }
    void post_notice(const QString& text) override {
        throttle_.interrupt();
        log(text);
        reporter_.post_notice(text);
    }
    void log(const QString& text) override {
        if (log_ != nullptr) {
            log_->append(text);
        }
    }
    QString audio_quality() override { return reporter_.audio_quality(); }
    bool is_cancelled() const override { return reporter_.is_cancelled(); }
    FinishLine* finish_line() override { return reporter_.finish_line(); }
    void post_progress(const TransferProgress& progress) override {
        if (const std::optional<TransferProgress> shown = throttle_.pass(progress, ProgressThrottle::Clock::now())) {
            reporter_.post_progress(*shown);
        }
    }

private:
    JobReporter& reporter_;
    JobLog* log_;
    ProgressThrottle throttle_;
};

// A back-end's failed attempt: the notice's line for it and the failure that caused it.
struct FailedAttempt {
    QString line;
    Failure failure;
};

// One attempt; a failure of any kind becomes a labelled line and never ends the worker.
std::optional<QString> try_backend(DownloadBackend& backend, const DownloadRequest& request, JobContext& context,
                                   QList<FailedAttempt>& failed) {
    const QString name = backend.display_name();
    try {
        context.post_status(QStringLiteral("Tentando com ") + name + QStringLiteral("..."));
        return backend.download(request, context);
    } catch (const std::exception& failure) {
        failed.append({name + QStringLiteral(": ") + bounded_text(failure_text(failure)), failure_of(failure)});
    } catch (...) {
        failed.append(
            {name + QStringLiteral(": erro desconhecido"), failure_from_text(QStringLiteral("erro desconhecido"))});
    }
    return std::nullopt;
}

// After a cause no back-end can mend, the second runs only what is on this computer, and its line stays
// out when it met the same cause: the one cause stands.
std::optional<QString> try_after_final_cause(DownloadBackend& backend, DownloadRequest request, JobContext& context,
                                             QList<FailedAttempt>& failed) {
    request.may_fetch_tools = false;
    const Failure first = failed.constFirst().failure;
    std::optional<QString> saved = try_backend(backend, request, context, failed);
    if (!saved && failed.size() > 1 && failed.constLast().failure.words() == first.words()) {
        failed.removeLast();
    }
    return saved;
}

// The notice's last line: where the whole story of the job is, for a person to send.
QStringList log_line(const JobLog* log) {
    if (log == nullptr) {
        return {};
    }
    // The empty first item becomes a blank line in the notice of failed attempts. After "Erro
    // inesperado: ...", where only these two items are joined, it supplies just the line break.
    return {QString(), QStringLiteral("Os detalhes para enviar a quem for ajudar estão em: ") + log->location()};
}

QString all_failed_text(const QList<FailedAttempt>& failed, const QString& upgrade_instruction,
                        const QStringList& backend_advice, const JobLog* log) {
    QStringList lines{QStringLiteral("Todos os métodos falharam:")};
    for (const FailedAttempt& attempt : failed) {
        lines.append(attempt.line);
    }
    lines += {QString(), QStringLiteral("Tente:"), QStringLiteral("1. Verificar sua conexão com a internet"),
              QStringLiteral("2. Tentar com outro vídeo"),
              QStringLiteral("3. Atualizar as bibliotecas: ") + upgrade_instruction};
    lines += backend_advice;
    lines += log_line(log);
    return lines.join(u'\n');
}

// What the back-ends that were tried say of their own tools.
QStringList advice_of(const Backends& backends, bool extractor_tried) {
    QStringList advice;
    for (const auto& [backend, tried] :
         {std::pair(backends.stream.get(), backends.availability.STREAM_BACKEND_AVAILABLE),
          std::pair(backends.extractor.get(), extractor_tried)}) {
        if (const QString line = tried && backend ? backend->failure_advice() : QString(); !line.isEmpty()) {
            advice.append(line);
        }
    }
    return advice;
}

// The extractor's own instruction where it has one: only it knows whose yt-dlp the user has.
QString upgrade_instruction_of(const Backends& backends) {
    // Asked even when the extractor is marked unavailable; a null pointer or an empty answer falls
    // back to the shared instruction.
    const QString own = backends.extractor ? backends.extractor->upgrade_instruction() : QString();
    return own.isEmpty() ? backends.upgrade_instruction : own;
}

}  // namespace

void download_content(const DownloadRequest& request, const Backends& backends, JobReporter& reporter) {
    const BackendAvailability& availability = backends.availability;
    try {
        // What a killed copy of the program left here, whichever back-end made it; never a live job's.
        WorkFolder::remove_abandoned(request.save_path);
        ThrottledContext context(reporter, backends.log.get());
        context.log(QStringLiteral("Novo download: vídeo ") + extract_video_id(request.url).value_or(QString()) +
                    QStringLiteral(", formato ") + request.download_format + QStringLiteral(", pasta ") +
                    request.save_path);
        std::optional<QString> saved;
        QList<FailedAttempt> failed;
        if (availability.STREAM_BACKEND_AVAILABLE) {
            saved = try_backend(*backends.stream, request, context, failed);
        }
        // A cancelled job tries nothing more: the first back-end has already cleaned up after itself.
        bool extractor_tried = false;
        if (!saved && availability.EXTRACTOR_BACKEND_AVAILABLE && !reporter.is_cancelled()) {
            const bool final_cause = !failed.isEmpty() && failed.constFirst().failure.is_final();
            extractor_tried = !final_cause || backends.extractor->can_run_without_fetching();
            if (!extractor_tried) {
                context.log(backends.extractor->display_name() +
                            QStringLiteral(" não foi tentado: não está neste computador, e nada é baixado depois de "
                                           "uma causa que nenhum método resolve"));
            } else if (final_cause) {
                saved = try_after_final_cause(*backends.extractor, request, context, failed);
            } else {
                saved = try_backend(*backends.extractor, request, context, failed);
            }
        }
        if (saved) {
            context.log(QStringLiteral("Salvo em ") + *saved);
            reporter.post_success(request.download_format, *saved);
        } else if (reporter.is_cancelled()) {
            context.log(QStringLiteral("Cancelado"));
        } else {
            context.log(QStringLiteral("Todos os métodos falharam"));
            reporter.post_error(all_failed_text(failed, upgrade_instruction_of(backends),
                                                advice_of(backends, extractor_tried), backends.log.get()));
        }
    } catch (const std::exception& failure) {
        const QString text = failure_text(failure);
        if (backends.log) {
            backends.log->append(QStringLiteral("Erro inesperado: ") + text);
        }
        reporter.post_error(QStringLiteral("Erro inesperado: ") + bounded_text(text) +
                            log_line(backends.log.get()).join(u'\n'));
    }
}
