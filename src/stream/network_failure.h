#pragma once

// The table of connection failures is shared with the program's fetch of its own tools.
#include "network/network_failure.h"
