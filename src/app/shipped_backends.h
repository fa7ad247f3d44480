#pragma once

#include "download/download_backend.h"
#include "startup_probe.h"

// The real back-ends, in their order of trial, over what the probe found.
Backends shipped_backends(const ProbeResult& probe);
