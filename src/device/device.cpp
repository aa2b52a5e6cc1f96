#include "device/device.h"

#include "device/port_error.h"

#include <string>
#include <utility>

Device::Device(std::unique_ptr<PortOutput> out) : output(std::move(out)) {}

void Device::setOutput(std::unique_ptr<PortOutput> out) {
    output = std::move(out);
}

PortResult Device::Send(uint32_t value, int bitCount) {
    int count = 0;
    bool written = false;
    PortResult r = transfer(value, bitCount, &count, &written);
    if (record)
        record->add(origin, value, bitCount, port, waveform.samples(), count, written, r);
    return r;
}

PortResult Device::transfer(uint32_t value, int bitCount, int* sampleCount, bool* written) {
    if (bitCount < 0 || bitCount > Waveform::kMaxBits)
        return {false, "Cannot send a transfer of " + std::to_string(bitCount) +
                           " bits: one transfer carries 0 to " +
                           std::to_string(Waveform::kMaxBits) + " bits."};
    *sampleCount = waveform.Build(value, bitCount, port, prescalerBits);
    if (port.portAddress == 0)
        return {};
    if (!output)
        return portFailure(port.portAddress, "", "no port output is set up",
                           "Restart the program.");
    *written = true;
    return output->write(port.portAddress, waveform.samples(), *sampleCount);
}
