#pragma once

#include "base/failure.h"
#include "download/download_backend.h"
#include "download/download_error.h"

#include <QString>
#include <QStringView>

// The part of a back-end's failure a person reads in the notice: its cause and what to do, without the
// site's or the tools' own words, codes or paths, which are its detail. A failure of unknown kind (a text
// thrown without a value) is its text, with the folder called "a pasta escolhida".
QString notice_cause(const Failure& failure, const QString& save_path);

// The failure of back-end `name` as the notice shows it: `label` ("Erro do " or "Erro com "), the name,
// ": " and its cause; the failure itself travels with it. The whole of it goes to the job's log first.
DownloadError labelled_failure(QStringView label, const QString& name, const Failure& failure, JobContext& context,
                               const QString& save_path);
