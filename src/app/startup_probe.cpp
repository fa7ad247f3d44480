#include "startup_probe.h"

BackendAvailability probe_backends() {
    BackendAvailability availability;
    availability.STREAM_BACKEND_AVAILABLE = false;
    availability.EXTRACTOR_BACKEND_AVAILABLE = false;
    return availability;
}
