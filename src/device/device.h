#pragma once

#include "device/port_output.h"
#include "device/tport.h"
#include "device/waveform.h"

#include <cstdint>
#include <memory>

// The device state behind the front panel and the one road every transfer takes.
class Device {
public:
    explicit Device(std::unique_ptr<PortOutput> out = makePortOutput());

    Tport port;
    Waveform waveform;
    uint32_t prescalerBits = 0;

    // Rebuilds the Waveform, then writes it unless portAddress is 0, where the port is handed
    // back to the system instead. A bit count outside
    // 0..Waveform::kMaxBits is refused without touching the Waveform or the port.
    PortResult Send(uint32_t value, int bitCount);
    void setOutput(std::unique_ptr<PortOutput> out);
    // Hands the port back to the system while portAddress is 0.
    void releaseIfIdle();

private:
    std::unique_ptr<PortOutput> output;
};
