#pragma once

#include "download/download_backend.h"
#include "startup_probe.h"

// The real back-ends, in their order of trial, over what the probe found beside the program in
// `program_folder` and elsewhere.
Backends shipped_backends(const ProbeResult& probe, const QString& program_folder);
