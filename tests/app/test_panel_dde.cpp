// SPDX-License-Identifier: GPL-3.0-or-later
// The remote-control server in-process: a real panel on a recording port, serving through a
// DDE instance with the program's own callback, and blocking clients on a thread of their own
// while this thread's event loop serves them.

#include "app_fixture.h"

#include "../common/serial_frame.h"
#include "../common/test_files.h"

#include "app/app_ids.h"
#include "app/tia.h"
#include "app/tiw.h"
#include "controls/panel_controls.h"
#include "dde/dde.h"
#include "dde/dde_client.h"
#include "dde/dde_wire.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

using dde::WireReply;

namespace {

constexpr int kWaitMs = 20000;
// Service and topic have the same text, so a mix-up of the two can be noticed only in rows where
// they differ.
constexpr char kService[] = "QUORAX2";
constexpr char kTopic[] = "QUORAX2";

using namespace serial_frame;

// Spaces are for the reader. Long values are split over several literals that join without a
// space, as "00" and "01" do to "0001", and dropping the spaces first makes both forms equal.
QByteArray hexBytes(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Everything a poke can change on the panel, as one comparable text.
QString panelState(const Tiw& w) {
    QStringList parts;
    // The status word is written in hex, the other numbers in decimal.
    parts << QStringLiteral("status=%1 long=%2 single=%3 ratio=%4 bits=%5")
                 .arg(w.core().state().statusWord, 0, 16)
                 .arg(w.core().state().longStatus)
                 .arg(w.core().state().singleMode)
                 .arg(w.core().state().prescalerRatio)
                 .arg(w.core().device().prescalerBits);
    parts << QStringLiteral("R=%1 N=%2 A=%3 Aon=%4")
                 .arg(w.controls().rEdit->text(), w.controls().nEdit->text(),
                      w.controls().aEdit->text())
                 .arg(w.controls().aEdit->isEnabled());
    // A disabled chooser gets a dash after its index, so "2" and "2-" tell a field that was only
    // greyed from one that did not change.
    for (const TChooser* c : w.controls().chooser)
        parts << QStringLiteral("%1%2")
                     .arg(c->currentIndex())
                     .arg(c->isEnabled() ? QLatin1String("") : QLatin1String("-"));
    parts << QStringLiteral("sel=%1 ratioIdx=%2")
                 .arg(w.controls().statusSelect->Getsol())
                 .arg(w.controls().ratioSelect->currentIndex());
    return parts.join(QLatin1Char(' '));
}

// A thread with its own event loop where blocking clients live and run, so that this
// thread stays free to serve them.
class ClientThread {
public:
    // The context object is moved to the new thread so that functions queued on it run there. The
    // thread's default run() supplies the event loop that picks them up.
    ClientThread() {
        thread.start();
        context.moveToThread(&thread);
    }
    // The thread has to be stopped and waited for before the members go, since destroying a
    // QThread that still runs ends the program.
    ~ClientThread() {
        thread.quit();
        thread.wait();
    }
    // Runs job on the client thread and serves this thread's events until it is done. The
    // clients' own time-outs bound the wait.
    template <typename Job> auto run(Job job) -> decltype(job()) {
        // An optional lets Job return a type without a default constructor. Job must return
        // something, as there is no optional of void, which is why leave() returns a 0 that nobody
        // uses.
        std::optional<decltype(job())> result;
        std::atomic<bool> done{false};
        QMetaObject::invokeMethod(
            &context,
            [&] {
                // The result is stored before the flag is set. The atomic flag makes that order
                // visible to the waiting thread, so the result is complete once the loop below
                // ends.
                result = job();
                done = true;
            },
            Qt::QueuedConnection);
        // Waiting has to run this thread's event loop, because the server lives here: a plain
        // blocking wait would leave the client without an answer until it timed out. Staying in
        // this loop until the job is done also keeps alive the locals that the queued function
        // captured by reference.
        while (!done)
            QTest::qWait(1);
        return std::move(*result);
    }

private:
    QThread thread;
    QObject context;
};

// A reply as one line ("ACK", "FAILED <text>", ...), or "lost: <why>" when the
// conversation was lost.
QString said(const std::optional<WireReply>& r, const QString& why = {}) {
    // An empty optional means that no reply came at all, which differs from a reply that reports a
    // failure.
    if (!r)
        return QStringLiteral("lost: ") + why;
    // trimmed() takes off the line end, so tests can compare with the bare words.
    return QString::fromUtf8(dde::formatReply(*r)).trimmed();
}

// One remote client: made, used and destroyed on the client thread.
class Remote {
public:
    // The client is created on the client thread because Qt's sockets and timers belong to the
    // thread they are made in. The other methods send their calls there for the same reason.
    explicit Remote(ClientThread& t) : thread(t) {
        client = thread.run([] { return std::make_shared<DdeClient>(); });
    }
    ~Remote() { leave(); }
    // Blocks until the server has accepted or refused, and serves this thread's events meanwhile.
    // Without arguments it uses the names the panel answers to.
    bool connect(const QString& service = QLatin1String(kService),
                 const QString& topic = QLatin1String(kTopic)) {
        return thread.run([&] { return client->connect(service, topic, nullptr); });
    }
    QString poke(const QString& item, const QByteArray& data) {
        return thread.run([&] { return said(client->poke(item, data), client->lastError()); });
    }
    QString request(const QString& item) {
        return thread.run([&] { return said(client->request(item), client->lastError()); });
    }
    QString execute(const QByteArray& command) {
        return thread.run([&] { return said(client->execute(command), client->lastError()); });
    }
    QString disconnect() {
        return thread.run([&] { return said(client->disconnect(), client->lastError()); });
    }
    // Goes away without a word, as a crashed client would.
    void leave() {
        // The pointer is null after the first call, so the destructor does nothing more when a
        // test has already called leave().
        if (client)
            thread.run([this] {
                // Destroyed on the thread that made it, without a disconnect first; the server has
                // to notice the loss by itself.
                client.reset();
                return 0;
            });
    }
    QString lastError() {
        return thread.run([&] { return client->lastError(); });
    }

private:
    // Borrowed: the client thread must outlive each Remote, as it does when the test object owns
    // it and the Remotes are locals of a test.
    ClientThread& thread;
    std::shared_ptr<DdeClient> client;
};

} // namespace

// Each test sets up its own ServedPanel with a recording port, acts on it through one or more
// Remotes or directly through the panel, and then compares the reply, the panel's controls and the
// recorded transfers.
class TestPanelDde : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void matchTopicAndService_data();
    void matchTopicAndService();
    void connectAcceptsOnlyItsNames_data();
    void connectAcceptsOnlyItsNames();
    void secondClientWaitsForTheFirst_data();
    void secondClientWaitsForTheFirst();
    void wildcardGetsNoOffer_data();
    void wildcardGetsNoOffer();

    void nCounterPoke_data();
    void nCounterPoke();
    void rCounterPoke_data();
    void rCounterPoke();
    void statusShortSendsTheWorkedExample();
    void statusLongPoke();
    void prescalerPoke();
    void everyPokeOneTransferWithBoxesClear_data();
    void everyPokeOneTransferWithBoxesClear();

    void unknownItemExecuteAndRequestChangeNothing_data();
    void unknownItemExecuteAndRequestChangeNothing();
    void unusableValuesNotProcessed_data();
    void unusableValuesNotProcessed();
    void portErrorAnsweredFailed();
    void pokedCounterReadAtOnceLaidOutAtTheFrame();
    void counterPokesRepaintOnlyTheirFields_data();
    void counterPokesRepaintOnlyTheirFields();
    void pokeServedUnderModalDialog_data();
    void pokeServedUnderModalDialog();

    void startUpFailureBoxes_data();
    void startUpFailureBoxes();
    void criticalErrorBoxAfterTheCallback();
    void nothingReachesADestroyedPanel();

private:
    // One client thread for all tests, made in initTestCase(). Each Remote still has a client of
    // its own.
    std::unique_ptr<ClientThread> clients;
};

void TestPanelDde::initTestCase() {
    createPanelFonts();
    clients = std::make_unique<ClientThread>();
}

void TestPanelDde::matchTopicAndService_data() {
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("match");
    QTest::newRow("both") << "QUORAX2"
                          << "QUORAX2" << 1;
    QTest::newRow("other case") << "quorax2"
                                << "Quorax2" << 1;
    QTest::newRow("other topic") << "QUORAX"
                                 << "QUORAX2" << 0;
    QTest::newRow("other service") << "QUORAX2"
                                   << "QUORAX3" << 0;
    // A poke item's name in place of the topic must not match either.
    QTest::newRow("swapped names") << "StatusLong"
                                   << "QUORAX2" << 0;
}

// The topic comes first here, while Remote::connect() takes the service first. Swapping them would
// go unnoticed in the rows where both are alike.
void TestPanelDde::matchTopicAndService() {
    QFETCH(QString, topic);
    QFETCH(QString, service);
    QFETCH(int, match);
    ServedPanel s;
    const Hsz t = s.dde.CreateStringHandle(topic);
    const Hsz v = s.dde.CreateStringHandle(service);
    QCOMPARE(s.panel()->MatchTopicAndService(t, v), match);
    // The null handle is no string, and it is not taken as an open name that matches everything.
    QCOMPARE(s.panel()->MatchTopicAndService(0, 0), 0);
    // Each handle created above is given back with a call of its own.
    s.dde.FreeStringHandle(t);
    s.dde.FreeStringHandle(v);
}

void TestPanelDde::connectAcceptsOnlyItsNames_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("its names") << "QUORAX2"
                               << "QUORAX2" << true;
    QTest::newRow("its names, lower case") << "quorax2"
                                           << "quorax2" << true;
    QTest::newRow("other topic") << "QUORAX2"
                                 << "System" << false;
    QTest::newRow("other service") << "QUORAX"
                                   << "QUORAX2" << false;
}

// The panel's conversation handle is checked along with the client's result, so a refused client
// cannot leave the panel thinking that it is connected.
void TestPanelDde::connectAcceptsOnlyItsNames() {
    QFETCH(QString, service);
    QFETCH(QString, topic);
    QFETCH(bool, accepted);
    ServedPanel s;
    QCOMPARE(s.sockets().size(), 1);
    Remote c(*clients);
    QCOMPARE(c.connect(service, topic), accepted);
    QCOMPARE(s.panel()->openConversation() != 0, accepted);
    if (accepted) {
        QCOMPARE(c.disconnect(), QStringLiteral("OK"));
        // Read without polling: by the time the client has its OK, the panel has already let go of
        // the conversation.
        QCOMPARE(s.panel()->openConversation(), Hconv(0));
    }
}

void TestPanelDde::secondClientWaitsForTheFirst_data() {
    QTest::addColumn<bool>("firstDies");
    QTest::newRow("first disconnects") << false;
    QTest::newRow("first dies") << true;
}

// The panel holds one conversation at a time. The test shows that a refusal does not disturb the
// current one and that the place becomes free however the first client leaves.
void TestPanelDde::secondClientWaitsForTheFirst() {
    QFETCH(bool, firstDies);
    ServedPanel s;
    Remote first(*clients), second(*clients);
    QVERIFY(first.connect());
    const Hconv conv = s.panel()->openConversation();
    QVERIFY(conv != 0);
    QVERIFY(!second.connect());
    QVERIFY2(second.lastError().contains(QLatin1String("refused")), qPrintable(second.lastError()));
    // The same handle as before: the refused client did not replace the first.
    QCOMPARE(s.panel()->openConversation(), conv);
    // The first one still holds its conversation.
    QCOMPARE(first.poke(QStringLiteral("RCounter"), "7"), QStringLiteral("ACK"));

    if (firstDies)
        first.leave();
    else
        QCOMPARE(first.disconnect(), QStringLiteral("OK"));
    // Polled, because a client that dies sends nothing. The panel learns of it when this thread's
    // events report the closed connection.
    QTRY_COMPARE(s.panel()->openConversation(), Hconv(0));
    QVERIFY(second.connect());
    QVERIFY(s.panel()->openConversation() != 0);
    // The new conversation has a different handle, so a handle kept from the first client does not
    // refer to the second.
    QVERIFY(s.panel()->openConversation() != conv);
    QCOMPARE(second.poke(QStringLiteral("RCounter"), "8"), QStringLiteral("ACK"));
    QCOMPARE(s.panel()->controls().rEdit->text(), QStringLiteral("8"));
}

void TestPanelDde::wildcardGetsNoOffer_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("topic");
    QTest::newRow("topic open") << "QUORAX2"
                                << "*";
    QTest::newRow("service open") << "*"
                                  << "QUORAX2";
    QTest::newRow("both open") << "*"
                               << "*";
}

// A client that leaves a name open with "*" is refused like one with a wrong name, instead of
// being offered a choice.
void TestPanelDde::wildcardGetsNoOffer() {
    QFETCH(QString, service);
    QFETCH(QString, topic);
    ServedPanel s;
    Remote c(*clients);
    QVERIFY(!c.connect(service, topic));
    QVERIFY2(c.lastError().contains(QLatin1String("refused")), qPrintable(c.lastError()));
    QCOMPARE(s.panel()->openConversation(), Hconv(0));
    // Nothing was left half open: a proper connect goes straight through.
    QVERIFY(c.connect());
}

void TestPanelDde::nCounterPoke_data() {
    QTest::addColumn<unsigned>("status");
    QTest::addColumn<QString>("aShown");
    QTest::addColumn<QString>("bits");
    // 16385 = A 1, N 1. The word is A (7 bits), N (14 bits), then 1 0.
    QTest::newRow("dual") << kDualStatus << "1"
                          << "0000001"
                             "00000000000001"
                             "10";
    // Single mode sends N and the select bits only; the A field keeps its loaded 45.
    QTest::newRow("single") << kSingleStatus << "45"
                            << "00000000000001"
                               "10";
}

// The one value 16385 is poked in both modes. Dual mode splits it between the A and N fields and
// sends 7 + 14 + 2 = 23 bits, while single mode sends 14 + 2 = 16 bits.
void TestPanelDde::nCounterPoke() {
    QFETCH(unsigned, status);
    QFETCH(QString, aShown);
    QFETCH(QString, bits);
    SettingsFile setup;
    setup.status = status;
    ServedPanel s(setup);
    Remote c(*clients);
    QVERIFY(c.connect());
    QCOMPARE(c.poke(QStringLiteral("NCounter"), "16385"), QStringLiteral("ACK"));
    QCOMPARE(s.panel()->controls().nEdit->text(), QStringLiteral("1"));
    QCOMPARE(s.panel()->controls().aEdit->text(), aShown);
    QCOMPARE(s.transfers->size(), 1);
    QCOMPARE(decodeBits(s.transfers->at(0).bytes), bits);
}

void TestPanelDde::rCounterPoke_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<unsigned>("r");
    // 0x40 is 4 * 16 and octal 0100 is 1 * 64, so both give 64. The field shows the text as it was
    // sent and not the number made from it.
    QTest::newRow("hex") << QByteArray("0x40") << "0x40" << 64u;
    QTest::newRow("octal") << QByteArray("0100") << "0100" << 64u;
    QTest::newRow("trailing junk") << QByteArray("12abc") << "12abc" << 12u;
    // The length 7 is given because a QByteArray made from the text alone would stop at the NUL
    // and lose the part that must be ignored.
    QTest::newRow("text ends at NUL") << QByteArray("0x40\0"
                                                    "99",
                                                    7)
                                      << "0x40" << 64u;
    // Only 127 characters are used: the 128th, a 7, is not part of the number.
    QTest::newRow("128 characters")
        << QByteArray(127, '0') + '7' << QString(127, QLatin1Char('0')) << 0u;
    QTest::newRow("largest") << QByteArray("65535") << "65535" << 65535u;
}

void TestPanelDde::rCounterPoke() {
    QFETCH(QByteArray, data);
    QFETCH(QString, shown);
    QFETCH(unsigned, r);
    ServedPanel s;
    Remote c(*clients);
    QVERIFY(c.connect());
    QCOMPARE(c.poke(QStringLiteral("RCounter"), data), QStringLiteral("ACK"));
    QCOMPARE(s.panel()->controls().rEdit->text(), shown);
    QCOMPARE(s.transfers->size(), 1);
    // The counter goes out as 16 bits, highest first, followed by the select bits 11: 18 bits in
    // all.
    QCOMPARE(decodeBits(s.transfers->at(0).bytes), bin(r, 16) + QStringLiteral("11"));
}

void TestPanelDde::statusShortSendsTheWorkedExample() {
    ServedPanel s;
    Tiw* w = s.panel();
    // The short word does not cover the first six choosers. Their positions are kept here to show
    // afterwards that they were only greyed.
    int fieldsBefore[6];
    for (int i = 0; i < 6; ++i)
        fieldsBefore[i] = w->controls().chooser[i]->currentIndex();
    Remote c(*clients);
    QVERIFY(c.connect());
    QCOMPARE(c.poke(QStringLiteral("StatusShort"), "9"), QStringLiteral("ACK"));

    // 40 samples: 8 framing samples at each end, where bit 2 is high, and 4 for each of 6 bits
    // between them. In each group of four, bit 0 holds the data and bit 1 is high in the middle
    // two samples. Read that way, the groups give 1 0 0 1 and then 0 0: the value 9 and the select
    // bits.
    QCOMPARE(s.transfers->size(), 1);
    QCOMPARE(s.transfers->at(0).address, kPortAddress);
    QCOMPARE(s.transfers->at(0).bytes.toHex(' '),
             hexBytes("04 06 06 04 04 06 06 04 01 03 03 01 00 02 02 00 00 02 02 00"
                      "01 03 03 01 00 02 02 00 00 02 02 00 04 06 06 04 04 06 06 04")
                 .toHex(' '));
    // The short value replaces the whole status word. The last two choosers are set from it, as
    // their labels show next.
    QCOMPARE(w->core().state().statusWord, 9u);
    QCOMPARE(
        w->controls().chooser[6]->table().label(w->controls().chooser[6]->currentIndex()).trimmed(),
        QStringLiteral("high"));
    QCOMPARE(
        w->controls().chooser[7]->table().label(w->controls().chooser[7]->currentIndex()).trimmed(),
        QStringLiteral("0.7 mA"));
    QCOMPARE(w->core().state().longStatus, 0);
    QCOMPARE(w->controls().statusSelect->Getsol(), 0);
    // The first six choosers are disabled but keep their positions.
    for (int i = 0; i < 6; ++i) {
        QVERIFY2(!w->controls().chooser[i]->isEnabled(), qPrintable(QString::number(i)));
        QCOMPARE(w->controls().chooser[i]->currentIndex(), fieldsBefore[i]);
    }
    // The pre-amp mode is not re-read: the panel stays in dual mode.
    QCOMPARE(w->core().state().singleMode, 0);
}

void TestPanelDde::statusLongPoke() {
    ServedPanel s; // dual mode
    Tiw* w = s.panel();
    Remote c(*clients);
    QVERIFY(c.connect());
    // The short poke comes first so that six choosers are disabled and the long one has to enable
    // them again.
    QCOMPARE(c.poke(QStringLiteral("StatusShort"), "9"), QStringLiteral("ACK"));
    QCOMPARE(c.poke(QStringLiteral("StatusLong"), QByteArray::number(kSingleStatus)),
             QStringLiteral("ACK"));
    QCOMPARE(s.transfers->size(), 2);
    // Index 1, because the recording still holds the short transfer. A long status is 14 bits
    // followed by the select bits 01.
    QCOMPARE(decodeBits(s.transfers->at(1).bytes), bin(kSingleStatus, 14) + QStringLiteral("01"));
    QCOMPARE(w->core().state().statusWord, kSingleStatus);
    QCOMPARE(w->core().state().longStatus, 1);
    QCOMPARE(w->controls().statusSelect->Getsol(), 1);
    for (int i = 0; i < 8; ++i) {
        QVERIFY(w->controls().chooser[i]->isEnabled());
        // Each chooser must show its own part of the word: the bits that its mask cuts out of the
        // poked value.
        QCOMPARE(w->controls().chooser[i]->GetBits(),
                 kSingleStatus & w->controls().chooser[i]->GetMask());
    }
    // Field 5 now says single mode, and the panel follows it.
    QCOMPARE(w->core().state().singleMode, 1);
    QVERIFY(!w->controls().aEdit->isEnabled());
}

void TestPanelDde::prescalerPoke() {
    SettingsFile setup; // QD5501 at 64 / 65: both line kinds low before the poke
    // The five entries are for the lines D3 to D7 in that order.
    setup.d3to7 = {QStringLiteral("Ratio"), QStringLiteral("ZRatio"), QStringLiteral("Ratio"),
                   QStringLiteral("ZRatio"), QStringLiteral("High")};
    ServedPanel s(setup);
    Tiw* w = s.panel();
    // Confirms the starting point, so that the later 128 / 129 can only come from the poke.
    QCOMPARE(w->controls()
                 .ratioSelect->table()
                 .label(w->controls().ratioSelect->currentIndex())
                 .trimmed(),
             QStringLiteral("64 / 65"));
    Remote c(*clients);
    QVERIFY(c.connect());
    QCOMPARE(c.poke(QStringLiteral("Prescaler"), "128"), QStringLiteral("ACK"));
    QCOMPARE(w->controls()
                 .ratioSelect->table()
                 .label(w->controls().ratioSelect->currentIndex())
                 .trimmed(),
             QStringLiteral("128 / 129"));
    QCOMPARE(w->core().state().prescalerRatio, int16_t(128));
    // 0xd4 is 11010100 in binary: D7, D6, D4 and D2 are high, D5 and D3 low. 0xd6 adds the pulse
    // on D1. No register word is sent for a ratio, so nothing stands between the framing samples.
    QCOMPARE(s.transfers->size(), 1);
    // 16 framing samples; Ratio lines (D3, D5) low, ZRatio lines (D4, D6) and D7 high.
    QCOMPARE(s.transfers->at(0).bytes.toHex(' '),
             hexBytes("d4 d6 d6 d4 d4 d6 d6 d4 d4 d6 d6 d4 d4 d6 d6 d4").toHex(' '));
}

void TestPanelDde::everyPokeOneTransferWithBoxesClear_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("samples");
    // The sample count is 4 per bit plus 16 for framing. Here the word has 4 status bits and 2
    // select bits, which gives 40.
    QTest::newRow("StatusShort") << "StatusShort" << QByteArray("3") << 4 * 6 + 16;
    QTest::newRow("StatusLong") << "StatusLong" << QByteArray("0x379d") << 4 * 16 + 16;
    QTest::newRow("RCounter") << "RCounter" << QByteArray("0") << 4 * 18 + 16;
    // 0x1FFFFF has all 21 bits set: A is 127 and N is 16383. With the select bits the word has 23
    // bits, which gives 108 samples.
    QTest::newRow("NCounter, largest") << "NCounter" << QByteArray("0x1FFFFF") << 4 * 23 + 16;
    // A ratio has no word of its own, so just the 16 framing samples remain.
    QTest::newRow("Prescaler") << "Prescaler" << QByteArray("32") << 16;
    QTest::newRow("item in other case") << "rcounter" << QByteArray("5") << 4 * 18 + 16;
}

void TestPanelDde::everyPokeOneTransferWithBoxesClear() {
    QFETCH(QString, item);
    QFETCH(QByteArray, data);
    QFETCH(int, samples);
    ServedPanel s;
    Tiw* w = s.panel();
    // The boxes choose what the Send button transfers. With all of them clear and no send-all
    // running, a transfer can come only from the poke itself.
    for (const TUcheckbox* box : {w->controls().statusCheck, w->controls().prescalerCheck,
                                  w->controls().nCounterCheck, w->controls().rCounterCheck})
        QCOMPARE(box->GetCheck(), 0);
    QCOMPARE(w->sendingAll(), 0);
    Remote c(*clients);
    QVERIFY(c.connect());
    QCOMPARE(c.poke(item, data), QStringLiteral("ACK"));
    QCOMPARE(s.transfers->size(), 1);
    QCOMPARE(s.transfers->at(0).bytes.size(), samples);
    // A text that starts with "error" is how decodeBits() reports samples it cannot read, so this
    // checks the shape of the transfer and not its value.
    QVERIFY2(!decodeBits(s.transfers->at(0).bytes).startsWith(QLatin1String("error")),
             qPrintable(decodeBits(s.transfers->at(0).bytes)));
}

void TestPanelDde::unknownItemExecuteAndRequestChangeNothing_data() {
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("answer");
    // An unknown item is acknowledged although nothing is done with it, so a client cannot tell
    // from the reply that it misspelt a name.
    QTest::newRow("poke unknown item") << "poke"
                                       << "Voltage"
                                       << "ACK";
    QTest::newRow("poke the topic's name") << "poke"
                                           << "QUORAX2"
                                           << "ACK";
    // An execute names no item, so that column is not used in this row.
    QTest::newRow("execute") << "execute"
                             << ""
                             << "NOTPROCESSED";
    QTest::newRow("request a poke item") << "request"
                                         << "StatusLong"
                                         << "NODATA";
    QTest::newRow("request unknown item") << "request"
                                          << "Voltage"
                                          << "NODATA";
    QTest::newRow("request Frequency, no reference set") << "request"
                                                         << "Frequency"
                                                         << "NODATA";
    // The lock line is read on request; without one the answer says why.
    QTest::newRow("request Lock, no lock line")
        << "request"
        << "Lock"
        << "NODATA no lock line is configured (Properties -> Adapter, lock line)";
}

// The reply alone does not settle it, since an ignored poke also answers ACK. The panel's state
// before and after and the empty recording show that nothing happened.
void TestPanelDde::unknownItemExecuteAndRequestChangeNothing() {
    QFETCH(QString, verb);
    QFETCH(QString, item);
    QFETCH(QString, answer);
    ServedPanel s;
    const QString before = panelState(*s.panel());
    Remote c(*clients);
    QVERIFY(c.connect());
    QString r;
    if (verb == QLatin1String("poke"))
        r = c.poke(item, "12");
    else if (verb == QLatin1String("execute"))
        r = c.execute("[send]");
    else
        r = c.request(item);
    QCOMPARE(r, answer);
    QCOMPARE(s.transfers->size(), 0);
    QCOMPARE(panelState(*s.panel()), before);
}

void TestPanelDde::unusableValuesNotProcessed_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("R no number") << "QD5501"
                                 << "RCounter" << QByteArray("R=5");
    QTest::newRow("R empty") << "QD5501"
                             << "RCounter" << QByteArray();
    // The text ends at the NUL, so the 5 is not seen and no number is left. The literal is split
    // because "\05" would be read as a single octal escape.
    QTest::newRow("R only NUL then a number") << "QD5501"
                                              << "RCounter"
                                              << QByteArray("\0"
                                                            "5",
                                                            2);
    // One more than 65535, which rCounterPoke() shows to be accepted.
    QTest::newRow("R too big") << "QD5501"
                               << "RCounter" << QByteArray("65536");
    QTest::newRow("R negative") << "QD5501"
                                << "RCounter" << QByteArray("-1");
    // The value does not fit in 64 bits, so a conversion that wraps or stops at its limit must not
    // turn it into a valid count.
    QTest::newRow("R beyond 64 bits") << "QD5501"
                                      << "RCounter" << QByteArray("99999999999999999999");
    QTest::newRow("N no number") << "QD5501"
                                 << "NCounter" << QByteArray("x");
    // 0x200000 is 2 to the power of 21, one more than the largest value for A and N together.
    QTest::newRow("N too big") << "QD5501"
                               << "NCounter" << QByteArray("0x200000");
    QTest::newRow("N negative") << "QD5501"
                                << "NCounter" << QByteArray("-16385");
    QTest::newRow("ratio not offered") << "QD5501"
                                       << "Prescaler" << QByteArray("100");
    // The type matters: the same 32 is acknowledged in everyPokeOneTransferWithBoxesClear(), where
    // the type is left at its default.
    QTest::newRow("ratio of the other type") << "QD5502"
                                             << "Prescaler" << QByteArray("32");
    // 65664 is 128 in 16 bits; it is not a ratio of either type.
    QTest::newRow("ratio 128 + 65536") << "QD5501"
                                       << "Prescaler" << QByteArray("65664");
    QTest::newRow("ratio no number") << "QD5501"
                                     << "Prescaler" << QByteArray("fast");
}

// A refused value must leave no trace: the old text stays in the field and nothing reaches the
// port.
void TestPanelDde::unusableValuesNotProcessed() {
    QFETCH(QString, type);
    QFETCH(QString, item);
    QFETCH(QByteArray, data);
    SettingsFile setup;
    setup.type = type;
    ServedPanel s(setup);
    const QString before = panelState(*s.panel());
    Remote c(*clients);
    QVERIFY(c.connect());
    // The reply says which item refused the value, and why.
    const QString reply = c.poke(item, data);
    // Only the start is compared, so the wording of the reason may change while the kind of reply
    // and the item name are fixed.
    QVERIFY2(reply.startsWith(QStringLiteral("NOTPROCESSED %1: ").arg(item)), qPrintable(reply));
    QCOMPARE(s.transfers->size(), 0);
    QCOMPARE(panelState(*s.panel()), before);
}

void TestPanelDde::portErrorAnsweredFailed() {
    ServedPanel s;
    // Static storage keeps the text valid for as long as the port may refer to it.
    static const char fault[] = "Cannot write to the parallel port at 0x0378: no such device.";
    s.p->port->failWith = fault;
    Remote c(*clients);
    QVERIFY(c.connect());
    QCOMPARE(c.poke(QStringLiteral("RCounter"), "5"),
             QStringLiteral("FAILED ") + QLatin1String(fault));
    // The failed attempt is not recorded as a transfer, so the poke after it is the first entry.
    QCOMPARE(s.transfers->size(), 0);
    // The server goes on: the next poke that reaches the port is acknowledged.
    s.p->port->failWith = nullptr;
    QCOMPARE(c.poke(QStringLiteral("RCounter"), "6"), QStringLiteral("ACK"));
    QCOMPARE(s.transfers->size(), 1);
}

// A poke's counter text is what a Send right after it reads, while the field lays it out only
// at the end of the display frame.
void TestPanelDde::pokedCounterReadAtOnceLaidOutAtTheFrame() {
    ServedPanel s;
    Tiw* w = s.panel();
    // Ticks the R box, so that the later CmSend() has the R counter to send.
    QTest::mouseClick(w->controls().rCounterCheck, Qt::LeftButton);
    QVERIFY(w->controls().rCounterCheck->GetCheck());
    // The base type is the point of this pointer. QLineEdit::text() is not virtual, so a call
    // through it gives the text already laid out, while the same call through TUedit also takes in
    // text still pending.
    const QLineEdit* laidOut = w->controls().rEdit;
    const QString before = laidOut->text();
    // Without a different starting text, the later comparison could not tell old from new.
    QVERIFY(before != QLatin1String("0x40"));
    const Hsz item = s.dde.CreateStringHandle(QStringLiteral("RCounter"));
    const QByteArray data("0x40");
    // Poked directly and not through a Remote, because waiting for a client would run the event
    // loop and could let the field lay its text out too early.
    QCOMPARE(w->Poke(item, &data).kind, DdeReply::Ack);
    s.dde.FreeStringHandle(item);
    QCOMPARE(w->controls().rEdit->text(), QStringLiteral("0x40"));
    QCOMPARE(laidOut->text(), before);
    // Removes the transfer made by the poke itself, so the one counted next belongs to CmSend().
    s.transfers->clear();
    w->CmSend();
    QCOMPARE(s.transfers->size(), 1);
    // 64 is the value of the pending 0x40: the send used the new text although the field had not
    // laid it out yet.
    QCOMPARE(decodeBits(s.transfers->at(0).bytes), bin(64, 16) + QStringLiteral("11"));
    QTRY_COMPARE(laidOut->text(), QStringLiteral("0x40"));
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    // The counter must exist for as long as paints are to be counted. Qt drops the filter by
    // itself when the counter or a watched widget is destroyed.
    explicit PaintCounter(const QList<QWidget*>& widgets) {
        for (QWidget* w : widgets)
            w->installEventFilter(this);
    }
    // A widget that was not painted has no entry, and value() then gives 0.
    QHash<const QObject*, int> paints;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints[o];
        // False passes the event on, so the widgets still paint as usual while they are being
        // watched.
        return false;
    }
};

void TestPanelDde::counterPokesRepaintOnlyTheirFields_data() {
    QTest::addColumn<QString>("item");
    QTest::newRow("RCounter") << QStringLiteral("RCounter");
    QTest::newRow("NCounter") << QStringLiteral("NCounter");
}

// A remote program that pokes counters as fast as it can must not cost a repaint of the whole
// panel every frame: the fields it changed are repainted, and nothing else.
void TestPanelDde::counterPokesRepaintOnlyTheirFields() {
    QFETCH(QString, item);
    ServedPanel s;
    Tiw* w = s.panel();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    if (QWidget* f = QApplication::focusWidget())
        f->clearFocus(); // no blinking cursor
    // Lets the paints from showing the panel and from losing the focus run out before counting
    // starts.
    QTest::qWait(50);
    const QList<QWidget*> widgets = w->findChildren<QWidget*>();
    PaintCounter counter(widgets);

    const Hsz h = s.dde.CreateStringHandle(item);
    // The value changes with each pass, so no poke repeats the text before it. For N the first
    // value is 3 * 16384 + 40 = 49192, which puts 3 in the A field and 40 in the N field.
    for (int i = 0; i < 50; ++i) {
        // N pokes carry A in their upper bits: 3 here.
        const QByteArray data =
            QByteArray::number(item == QLatin1String("RCounter") ? 100 + i : 3 * 16384 + 40 + i);
        QCOMPARE(w->Poke(h, &data).kind, DdeReply::Ack);
    }
    s.dde.FreeStringHandle(h);
    // A poke of N writes two fields in dual mode, so both may be repainted.
    const QList<const QWidget*> changed =
        item == QLatin1String("RCounter")
            ? QList<const QWidget*>{w->controls().rEdit}
            : QList<const QWidget*>{w->controls().nEdit, w->controls().aEdit};
    // The fields apply pending text later, from the event loop. The wait after this gives the
    // resulting paints time to arrive, including any that should not happen.
    QTRY_VERIFY(!w->controls().rEdit->hasPendingText() && !w->controls().nEdit->hasPendingText() &&
                !w->controls().aEdit->hasPendingText());
    QTest::qWait(100);
    // At least one paint is asked for and no exact number, since 50 pokes may share a frame or be
    // spread over several.
    for (const QWidget* field : changed)
        QVERIFY2(counter.paints.value(field) >= 1, qPrintable(field->metaObject()->className()));
    QStringList others;
    for (const QWidget* other : widgets)
        if (!changed.contains(other) && counter.paints.value(other) > 0)
            others << QString::fromLatin1(other->metaObject()->className());
    QVERIFY2(others.isEmpty(), qPrintable(QStringLiteral("repainted: ") + others.join(u' ')));
}

void TestPanelDde::pokeServedUnderModalDialog_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("Info") << app::CM_INFO;
    QTest::newRow("Interface") << app::CM_INTERFACE;
    QTest::newRow("Prescaler") << app::CM_PRESCALER;
}

// A modal dialog blocks the user's input to the panel but must not hold up remote clients.
void TestPanelDde::pokeServedUnderModalDialog() {
    QFETCH(int, command);
    ServedPanel s;
    Tiw* w = s.panel();
    Remote c(*clients);
    QVERIFY(c.connect());
    QString answer;
    QString shownDuring;
    // Stays at -1 if the second function does not run, so it cannot be taken for an empty
    // recording.
    qsizetype sentDuring = -1;
    const bool modal = withModal([&] { w->Command(command); },
                                 [&](QWidget* dialog) {
                                     // The answer, the field and the transfer count are all taken
                                     // while the dialog is still open. Reading them after it
                                     // closed would also pass if the poke had merely been queued
                                     // until then.
                                     answer = c.poke(QStringLiteral("RCounter"), "77");
                                     shownDuring = w->controls().rEdit->text();
                                     sentDuring = s.transfers->size();
                                     dialog->close();
                                 });
    QVERIFY(modal);
    QCOMPARE(answer, QStringLiteral("ACK"));
    QCOMPARE(shownDuring, QStringLiteral("77"));
    QCOMPARE(sentDuring, qsizetype(1));
}

void TestPanelDde::startUpFailureBoxes_data() {
    QTest::addColumn<bool>("withInstance");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("details"); // each is in the box's further text
    QTest::newRow("no instance") << false << "String creation failed." << QStringList();
    // The reason and its fix, naming the folder.
    QTest::newRow("unsafe socket directory")
        << true << "Registration failed."
        << QStringList{QStringLiteral("/dde is open to"), QStringLiteral("chmod 700 ")};
}

void TestPanelDde::startUpFailureBoxes() {
    QFETCH(bool, withInstance);
    QFETCH(QString, text);
    QFETCH(QStringList, details);
    // With false the fixture leaves the server out, so this test can call SetupWindow() itself and
    // catch its message box.
    ServedPanel s(SettingsFile(), false);
    // A socket directory that others may read is refused, so registering fails.
    QVERIFY(QDir(s.runtime.path()).mkdir(QStringLiteral("dde")));
    // The resulting mode is 0705: full access for the owner, reading and entering for others. The
    // directory is made before the server starts, so the server finds it in this state.
    QVERIFY(QFile::setPermissions(s.runtime.filePath(QStringLiteral("dde")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther));
    Tiw* w = s.panel();
    QString shown, caption, further;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* owner = nullptr;
    // A null instance leads to the first message, a real one gets as far as registering and fails
    // at the directory. The result is not tested here because `shown` would stay empty and fail
    // the comparison below.
    withModal([&] { w->SetupWindow(withInstance ? &s.dde : nullptr); },
              [&](QWidget* m) {
                  if (auto* box = qobject_cast<QMessageBox*>(m)) {
                      shown = box->text();
                      further = box->informativeText();
                      caption = box->windowTitle();
                      icon = box->icon();
                      owner = box->parentWidget();
                  }
                  m->close();
              });
    QCOMPARE(shown, text);
    for (const QString& d : details)
        QVERIFY2(further.contains(d), qPrintable(further));
    // The further text has to name the full path of the folder, so the user knows which one to
    // change.
    if (withInstance)
        QVERIFY2(further.contains(s.runtime.filePath(QStringLiteral("dde"))), qPrintable(further));
    QCOMPARE(caption, w->WindowCaption());
    QCOMPARE(icon, QMessageBox::Critical);
    // The box belongs to the panel, so it is modal over the right window and takes its caption
    // from there.
    QCOMPARE(owner, static_cast<QWidget*>(w));
    // A failed registration leaves no socket that a client could find.
    QVERIFY(s.sockets().isEmpty());
    // The settings were loaded all the same.
    QCOMPARE(w->core().state().statusWord, kDualStatus);
    Remote c(*clients);
    QVERIFY(!c.connect());
}

void TestPanelDde::criticalErrorBoxAfterTheCallback() {
    ServedPanel s;
    DdeTransaction t;
    t.type = XType::Error;
    // Calls the program's callback directly with an error transaction, since such an error is hard
    // to provoke through a real client.
    const DdeReply r = Tia::CallBack(t);
    QCOMPARE(r.kind, DdeReply::False);
    // Nothing modal ran inside the callback.
    QVERIFY(!QApplication::activeModalWidget());
    QString shown, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* owner = nullptr;
    // The first function does nothing but run the event loop for 200 ms, which is when the
    // postponed box can appear.
    QVERIFY(withModal([] { QTest::qWait(200); },
                      [&](QWidget* m) {
                          if (auto* box = qobject_cast<QMessageBox*>(m)) {
                              shown = box->text();
                              caption = box->windowTitle();
                              icon = box->icon();
                              owner = box->parentWidget();
                          }
                          m->close();
                      }));
    // The spelling is the program's own and is compared exactly.
    QCOMPARE(shown, QStringLiteral("A critical DDE error has occured."));
    QCOMPARE(caption, s.panel()->WindowCaption());
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(owner, static_cast<QWidget*>(s.panel()));
    // The server goes on.
    Remote c(*clients);
    // The error is only reported; the service stays registered and takes new clients.
    QVERIFY(c.connect());
}

void TestPanelDde::nothingReachesADestroyedPanel() {
    ServedPanel s;
    Remote c(*clients);
    QVERIFY(c.connect());
    QCOMPARE(c.poke(QStringLiteral("RCounter"), "1"), QStringLiteral("ACK"));
    // The callback has no object of its own and finds the panel through this global pointer, which
    // has to be null once the panel is gone.
    QCOMPARE(This, s.panel());
    // Made while the panel still exists, so the late transactions below carry handles that are
    // valid and fail only for lack of a panel.
    const Hsz item = s.dde.CreateStringHandle(QStringLiteral("RCounter"));
    const Hsz name = s.dde.CreateStringHandle(QLatin1String(kService));

    // Destroyed in the middle of an open conversation, which is the case that matters: the socket
    // and the client's connection must go with it.
    s.p->panel.reset();
    QCOMPARE(This, static_cast<Tiw*>(nullptr));
    QVERIFY(s.sockets().isEmpty());
    QCOMPARE(s.dde.peerCount(), 0);

    // Late transactions find no window and are turned away.
    const QByteArray data("2");
    // Built by hand to stand for messages that were on their way when the panel went.
    DdeTransaction t;
    t.type = XType::Poke;
    t.conv = 1;
    t.hsz2 = item;
    t.data = &data;
    QCOMPARE(Tia::CallBack(t).kind, DdeReply::NotProcessed);
    t.type = XType::Connect;
    // Both names are the same text, so one handle serves as topic and service. With a living panel
    // this pair would match.
    t.hsz1 = name;
    t.hsz2 = name;
    QCOMPARE(Tia::CallBack(t).kind, DdeReply::False);
    // These kinds would otherwise change the conversation or show the error box; without a panel
    // each simply answers False.
    for (XType type : {XType::ConnectConfirm, XType::Disconnect, XType::Error}) {
        t.type = type;
        QCOMPARE(Tia::CallBack(t).kind, DdeReply::False);
    }
    QTest::qWait(50); // a deferred box would show now
    QVERIFY(!QApplication::activeModalWidget());
    // Still the one transfer from before the panel was destroyed.
    QCOMPARE(s.transfers->size(), 1);

    // The client's conversation ended with the panel, and nobody serves any more.
    QVERIFY(c.poke(QStringLiteral("RCounter"), "3").startsWith(QLatin1String("lost")));
    Remote late(*clients);
    QVERIFY(!late.connect());
    // The DDE instance outlives the panel here, so the handles can still be given back to it.
    s.dde.FreeStringHandle(item);
    s.dde.FreeStringHandle(name);
}

// Provides main() with an application object, which the widgets, the event loop and the served
// sockets on this thread depend on.
QTEST_MAIN(TestPanelDde)
#include "test_panel_dde.moc"
