#pragma once

#include "base/job_hooks.h"
#include "download/download_backend.h"

// The hooks a back-end gets for a job run in `context`: its cancel, its progress, the status line of
// each step after the transfer, its log and its finish line. They refer to `context`, which must
// outlive them.
JobHooks context_hooks(JobContext& context);
