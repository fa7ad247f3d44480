#include "download_content.h"

#include "base/bounded_text.h"
#include "download_error.h"

#include <QStringList>

#include <utility>

namespace {

// One attempt; a failure of any kind becomes a labelled line and never ends the worker.
bool try_backend(DownloadBackend& backend, const DownloadRequest& request, JobReporter& reporter,
                 QStringList& error_messages) {
    const QString name = backend.display_name();
    try {
        reporter.post_status(QStringLiteral("Tentando com ") + name + QStringLiteral("..."));
        backend.download(request, reporter);
        return true;
    } catch (const std::exception& failure) {
        error_messages.append(name + QStringLiteral(": ") + bounded_text(failure_text(failure)));
    } catch (...) {
        error_messages.append(name + QStringLiteral(": erro desconhecido"));
    }
    return false;
}

QString all_failed_text(const QStringList& error_messages, const QString& upgrade_instruction,
                        const QStringList& backend_advice) {
    QStringList lines{QStringLiteral("Todos os métodos falharam:")};
    lines += error_messages;
    lines += {QString(), QStringLiteral("Tente:"), QStringLiteral("1. Verificar sua conexão com a internet"),
              QStringLiteral("2. Tentar com outro vídeo"),
              QStringLiteral("3. Atualizar as bibliotecas: ") + upgrade_instruction};
    lines += backend_advice;
    return lines.join(u'\n');
}

// What the back-ends that were tried say of their own tools.
QStringList advice_of(const Backends& backends) {
    QStringList advice;
    for (const auto& [backend, tried] :
         {std::pair(backends.stream.get(), backends.availability.STREAM_BACKEND_AVAILABLE),
          std::pair(backends.extractor.get(), backends.availability.EXTRACTOR_BACKEND_AVAILABLE)}) {
        if (const QString line = tried && backend ? backend->failure_advice() : QString(); !line.isEmpty()) {
            advice.append(line);
        }
    }
    return advice;
}

}  // namespace

void download_content(const DownloadRequest& request, const Backends& backends, JobReporter& reporter) {
    const BackendAvailability& availability = backends.availability;
    try {
        bool success = false;
        QStringList error_messages;
        if (availability.STREAM_BACKEND_AVAILABLE) {
            success = try_backend(*backends.stream, request, reporter, error_messages);
        }
        if (!success && availability.EXTRACTOR_BACKEND_AVAILABLE) {
            success = try_backend(*backends.extractor, request, reporter, error_messages);
        }
        if (success) {
            reporter.post_success(request.download_format);
        } else {
            reporter.post_error(all_failed_text(error_messages, backends.upgrade_instruction, advice_of(backends)));
        }
    } catch (const std::exception& failure) {
        reporter.post_error(QStringLiteral("Erro inesperado: ") + bounded_text(failure_text(failure)));
    }
}
