#pragma once

#include "base/job_hooks.h"

#include <QString>

#include <optional>

// The share of the running step, 0..1, when the report tells one (its total, or a share of its own).
std::optional<double> progress_share(const TransferProgress& progress);

// The figures the status line adds after its text, as Brazilian Portuguese writes them:
// "42% (27,8 de 66,1 MB, 5,2 MB/s, faltam 0:12)", only "42%" for a step measured otherwise, and an
// empty text while the size is unknown. Sizes in MB, from 1 GB on in GB (of 1024 MB).
QString progress_figures(const TransferProgress& progress);
