#include "device/port_output.h"

#include "device/capture_port.h"
#include "device/device_constants.h"
#include "device/system_port.h"

#include <cstdlib>

std::unique_ptr<PortOutput> makePortOutput() {
    const char* capture = std::getenv(kCaptureEnvVar);
    if (capture && *capture)
        return std::make_unique<CapturePort>(capture);
    return std::make_unique<SystemPort>();
}
