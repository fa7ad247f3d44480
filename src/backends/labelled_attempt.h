#pragma once

#include "base/text_error.h"
#include "download/download_error.h"

#include <QString>

// Runs one attempt of the back-end called `name`. Its own kind of failure, `OwnError`, comes out as
// "Erro do <name>: …"; any other failure as "Erro com <name>: …". Both are DownloadErrors.
template <typename OwnError, typename Attempt>
void run_labelled_attempt(const QString& name, Attempt&& attempt) {
    try {
        attempt();
    } catch (const OwnError& failure) {
        throw DownloadError(QStringLiteral("Erro do ") + name + QStringLiteral(": ") + failure.text());
    } catch (const std::exception& failure) {
        throw DownloadError(QStringLiteral("Erro com ") + name + QStringLiteral(": ") + failure_text(failure));
    }
}
