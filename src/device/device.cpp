#include "device/device.h"

#include "device/port_error.h"

#include <string>
#include <utility>

Device::Device(std::unique_ptr<PortOutput> out) : output(std::move(out)) {}

void Device::setOutput(std::unique_ptr<PortOutput> out) {
    output = std::move(out);
}

void Device::releaseIfIdle() {
    if (port.portAddress == 0 && output)
        output->release();
}

PortResult Device::Send(uint32_t value, int bitCount) {
    if (bitCount < 0 || bitCount > Waveform::kMaxBits)
        return {false, "Cannot send a transfer of " + std::to_string(bitCount) +
                           " bits: one transfer carries 0 to " +
                           std::to_string(Waveform::kMaxBits) + " bits."};
    const int count = waveform.Build(value, bitCount, port, prescalerBits);
    if (port.portAddress == 0) {
        releaseIfIdle();
        return {};
    }
    if (!output)
        return portFailure(port.portAddress, "", "no port output is set up",
                           "Restart the program.");
    return output->write(port.portAddress, waveform.samples(), count);
}
