#pragma once

#include "base/text_error.h"
#include "failure_notice.h"

#include <QString>

// Runs one attempt of the back-end called `name`, saving into `save_path`. Its own kind of failure,
// `OwnError`, comes out as "Erro do <name>: …"; any other failure as "Erro com <name>: …", each with the
// cause a person reads and the failure itself; the whole text goes to the job's log. Both are DownloadErrors.
template <typename OwnError, typename Attempt>
void run_labelled_attempt(const QString& name, JobContext& context, const QString& save_path, Attempt&& attempt) {
    try {
        attempt();
    } catch (const OwnError& failure) {
        throw labelled_failure(u"Erro do ", name, failure.failure(), context, save_path);
    } catch (const std::exception& failure) {
        throw labelled_failure(u"Erro com ", name, failure_of(failure), context, save_path);
    }
}
