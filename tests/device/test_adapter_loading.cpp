// The adapters' libraries are opened at the first use of an adapter of their kind, never by a
// start: a program of its own, so that no other test has used an adapter before.

#include "device/adapter_config.h"
#include "device/ftdi_io.h"
#include "device/gpio_io.h"
#include "device/port_output.h"

#include <QTest>

#include <dlfcn.h>

namespace {

bool loaded(const char* soname) {
    void* handle = ::dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

constexpr const char* kLibraries[] = {"libftdi1.so.2", "libusb-1.0.so.0", "libgpiod.so.2"};

} // namespace

class TestAdapterLoading : public QObject {
    Q_OBJECT
private slots:
    void librariesWaitForTheirFirstAdapter() {
        for (const char* soname : kLibraries)
            QVERIFY2(!loaded(soname), soname);

        // Outputs for every kind, as a settings file naming an adapter makes them at start.
        qunsetenv("QUORAX_PORT_CAPTURE");
        for (AdapterKind kind : {AdapterKind::ParallelPort, AdapterKind::Ftdi, AdapterKind::Gpio}) {
            AdapterConfig config;
            config.kind = kind;
            QVERIFY(makePortOutput(config));
        }
        for (const char* soname : kLibraries)
            QVERIFY2(!loaded(soname), soname);

        std::vector<FtdiDeviceInfo> found;
        makeLibFtdiIo()->list(0x0403, 0x6001, found);
        QVERIFY(loaded("libftdi1.so.2"));
        QVERIFY(loaded("libusb-1.0.so.0"));
        QVERIFY(!loaded("libgpiod.so.2"));
        QCOMPARE(makeLibGpiodIo()->openByName("gpiochip-quorax-test"), -ENOENT);
        QVERIFY(loaded("libgpiod.so.2"));
    }
};

QTEST_GUILESS_MAIN(TestAdapterLoading)
#include "test_adapter_loading.moc"
