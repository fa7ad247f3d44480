#pragma once

#include "base/job_hooks.h"
#include "release_source.h"
#include "tool_fetch_policy.h"

#include <QString>

// Puts Deno's release for this machine at `target` (in the tools folder), checked at every step: the
// SHA-256 the release publishes beside the zip is read first (no fetch without it), the zip is fetched into a
// part file and must have that hash, and only then is its one entry, `deno`, unpacked into another part file
// (at most `max_unpacked_bytes`), given the run bit and moved to `target` without replacing anything there.
// A failure leaves the folder as it was. Throws ToolFetchError. Built where the program fetches Deno (Linux).
void fetch_deno(const ReleaseSource& source, const ToolFetchPolicy& policy, qint64 max_unpacked_bytes,
                const QString& target, const JobHooks& hooks);
