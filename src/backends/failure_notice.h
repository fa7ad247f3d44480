#pragma once

#include "download/download_backend.h"
#include "download/download_error.h"

#include <QString>
#include <QStringView>

// The part of a back-end's failure text a person reads in the notice: the one Portuguese cause it names,
// with what to do, without the site's or the tools' own words, codes or the folder's path; the text
// itself (with the folder called "a pasta escolhida") when it names no known cause.
QString notice_cause(const QString& failure, const QString& save_path);

// The failure of back-end `name` as the notice shows it: `label` ("Erro do " or "Erro com "), the name,
// ": " and its cause. The whole text goes to the job's log first.
DownloadError labelled_failure(QStringView label, const QString& name, const QString& failure, JobContext& context,
                               const QString& save_path);
