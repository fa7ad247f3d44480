#pragma once

#include "download_backend.h"

// Decides once, before the window is built, which back-ends can be used. Cheap: it looks for
// files and libraries but starts no child process.
BackendAvailability probe_backends();
