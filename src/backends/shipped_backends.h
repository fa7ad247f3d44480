#pragma once

#include "download_backend.h"

// The back-ends the shipped program uses, in their order of trial.
Backends shipped_backends();
