/*
 * Picks the back-end that transfers go through. A non-empty capture variable wins over any adapter
 * choice; otherwise the adapter's kind decides. The FTDI and GPIO ports work through a library
 * seam given to them by reference, so OwningPort keeps seam and port together and forwards calls
 * to the port.
 */
#include "device/port_output.h"

#include "device/adapter_config.h"
#include "device/capture_port.h"
#include "device/device_constants.h"
#include "device/ftdi_port.h"
#include "device/gpio_port.h"
#include "device/system_port.h"

#include <cstdlib>
#include <utility>

namespace {

// An adapter port together with the library seam it talks through.
template <class Port, class Io> class OwningPort : public PortOutput {
public:
    // Members are initialised in declaration order, so `io` already holds the seam when *io is
    // passed to the port. The seam must not be null.
    template <class... Args>
    explicit OwningPort(std::unique_ptr<Io> seam, Args&&... args)
        : io(std::move(seam)), port(*io, std::forward<Args>(args)...) {}

    PortResult write(uint16_t address, const uint16_t* samples, int count) override {
        return port.write(address, samples, count);
    }
    bool usesAddress() const override { return port.usesAddress(); }

private:
    std::unique_ptr<Io> io; // declared first: the port releases through it on destruction
    Port port;
};

} // namespace

std::unique_ptr<PortOutput> makePortOutput() {
    return makePortOutput(AdapterConfig{});
}

std::unique_ptr<PortOutput> makePortOutput(const AdapterConfig& adapter) {
    const char* capture = std::getenv(kCaptureEnvVar);
    if (capture && *capture)
        return std::make_unique<CapturePort>(capture);
    switch (adapter.kind) {
    case AdapterKind::Ftdi:
        return std::make_unique<OwningPort<FtdiPort, FtdiIo>>(makeLibFtdiIo(), adapter.device,
                                                              adapter.rate, adapter.mode);
    case AdapterKind::Gpio:
        return std::make_unique<OwningPort<GpioPort, GpioIo>>(makeLibGpiodIo(), adapter.device,
                                                              adapter.offsets);
    // Leaves the switch for the shared return below, where a kind matching no case ends up too.
    case AdapterKind::ParallelPort:
        break;
    }
    return std::make_unique<SystemPort>();
}
