// SPDX-License-Identifier: GPL-3.0-or-later
// The adapters' plugin as the programs load it: this program lives beside the build's
// quorax-adapters.so, as the programs of the build tree do, and links none of its libraries.
#include "device/adapter_config.h"
#include "device/adapter_plugin.h"
#include "device/port_output.h"

#include <QFile>
#include <QTest>

#include <cerrno>

namespace {

QByteArray mappedFiles() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

} // namespace

class TestAdapterPlugin : public QObject {
    Q_OBJECT
private slots:
    void loadedAtTheFirstTransferNotBefore();
    void refusesForeignPlugins_data();
    void refusesForeignPlugins();
};

// Must run first: nothing before it has asked for the plugin.
void TestAdapterPlugin::loadedAtTheFirstTransferNotBefore() {
    qunsetenv("QUORAX_PORT_CAPTURE");
    AdapterConfig ftdi;
    ftdi.kind = AdapterKind::Ftdi;
    ftdi.device = "QUORAX-TEST-SERIAL";
    AdapterConfig gpio;
    gpio.kind = AdapterKind::Gpio;
    gpio.device = "quorax-test-label";
    gpio.offsets[0] = 0;
    const std::unique_ptr<PortOutput> ftdiPort = makePortOutput(ftdi);
    const std::unique_ptr<PortOutput> gpioPort = makePortOutput(gpio);
    const std::unique_ptr<FtdiIo> ftdiIo = makeLibFtdiIo();
    const std::unique_ptr<GpioIo> gpioIo = makeLibGpiodIo();
    const char* libraries[] = {"/quorax-adapters.so", "/libftdi1.so", "/libgpiod.so"};
    const QByteArray before = mappedFiles();
    QVERIFY(before.contains("/libQt6Core.so"));
    for (const char* library : libraries)
        QVERIFY2(!before.contains(library), library);

    // The first transfer loads it, and the plugin built with the program is the one used.
    const uint16_t sample = 0;
    const PortResult sent = gpioPort->write(0, &sample, 1);
    QVERIFY(!sent.ok);
    QVERIFY2(sent.message.find("No such GPIO chip") != std::string::npos, sent.message.c_str());
    QCOMPARE(adapterPluginError(), std::string());
    const QByteArray after = mappedFiles();
    for (const char* library : libraries)
        QVERIFY2(after.contains(library), library);

    // The lock line's reads reach the plugin too: with no adapter open it answers "no device",
    // where a seam that kept the calls to itself would answer "not implemented".
    uint8_t pins = 0;
    QCOMPARE(ftdiIo->readPins(&pins), -ENODEV);
    QCOMPARE(gpioIo->requestInput(0, kAdapterConsumer), -ENODEV);
    QCOMPARE(gpioIo->readInput(), -ENODEV);
}

void TestAdapterPlugin::refusesForeignPlugins_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("problem");
    QTest::newRow("the build's own") << QString(QUORAX_BUILT_PLUGIN) << "";
    QTest::newRow("from before interface hashes")
        << QString(QUORAX_FOREIGN_OLD_PLUGIN)
        << ": made for another version of quorax (its adapter interface has no hash, the "
           "program's ";
    QTest::newRow("other interface headers")
        << QString(QUORAX_FOREIGN_HASH_PLUGIN)
        << ": made for another version of quorax (its adapter interface 0123456789ab, the "
           "program's ";
    QTest::newRow("not a library") << QStringLiteral(__FILE__) << "invalid ELF header";
    QTest::newRow("missing") << QString(QUORAX_BUILT_PLUGIN) + ".gone"
                             << "No such file or directory";
}

void TestAdapterPlugin::refusesForeignPlugins() {
    QFETCH(QString, path);
    QFETCH(QString, problem);
    const QString said = QString::fromStdString(adapterPluginProblem(path.toStdString()));
    if (problem.isEmpty())
        QCOMPARE(said, QString());
    else
        QVERIFY2(said.contains(problem), qPrintable(said));
}

QTEST_GUILESS_MAIN(TestAdapterPlugin)
#include "test_adapter_plugin.moc"
