// SPDX-License-Identifier: GPL-3.0-or-later
// The DDE layer against a small test server: handles, registration and the socket
// directory, conversations, pokes of any bytes, bad peers, several instances, the client
// class and the client tool.

#include "dde_test_server.h"

#include "dde/dde.h"
#include "dde/dde_client.h"
#include "dde/dde_constants.h"
#include "dde/dde_transport.h"
#include "dde/dde_wire.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <thread>

#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace dde;

// Checks the DDE layer over real Unix sockets, with TestServer living on the test's own thread and
// a RawPeer, a DdeClient or the client tool at the other end. The server answers only while this
// thread runs its event loop, so code that blocks on a live server goes to another thread or
// process. init() gives each test a fresh runtime folder through XDG_RUNTIME_DIR, so no socket is
// left over from the test before. Methods ending in _data fill the table whose rows the method of
// the same base name fetches, and the metatype lets a ReplyCode be one of the columns.
Q_DECLARE_METATYPE(dde::ReplyCode)

namespace {

// An upper limit for waiting, not a delay: the QTRY macros return as soon as their condition
// holds, so a larger value only lengthens failing runs.
constexpr int kWaitMs = 10000;

// Uses lstat() so that a symbolic link reports its own mode and not its target's. A path that
// cannot be examined gives 0, which fails a comparison with 0600 or 0700. The mask keeps the
// permission bits plus setuid, setgid and sticky.
unsigned modeOf(const QString& path) {
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Leaves a socket file with nobody listening on it, as a crashed instance would.
bool makeDeadSocket(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A name as long as the array is refused as well, because one byte must stay zero to end the
    // path. The zeroed addr supplies that byte.
    if (static_cast<size_t>(name.size()) >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, name.constData(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind() creates the file and close() does not remove it. As listen() is not called, a later
    // connect to the path is refused.
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Runs a blocking client job on its own thread while this thread's event loop serves.
template <typename Job> bool runBeside(Job job) {
    std::unique_ptr<QThread> thread(QThread::create(job));
    thread->start();
    // A plain wait here would block the server, which shares this thread, and the client would run
    // into its time-out. The 2 ms slices keep events flowing until the job ends or the deadline
    // passes.
    QDeadlineTimer deadline(kWaitMs);
    while (!thread->isFinished() && !deadline.hasExpired())
        QTest::qWait(2);
    // Read before wait(), so a job that overruns the deadline yields false even though it ends
    // later. The wait() itself cannot be dropped: jobs capture the caller's locals by reference,
    // and destroying a QThread that is still running aborts the program.
    const bool finished = thread->isFinished();
    thread->wait(); // the client's own timeouts end it
    return finished;
}

} // namespace

// Qt Test calls the private slots in the order they are declared, with init() and cleanup() around
// each test and each data row. A new test has to be a private slot to be found, and its table
// needs the same name with _data added.
class TestDde : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stringHandles();
    void socketFileNames_data();
    void socketFileNames();
    void getData_data();
    void getData();
    void initializeOnce();
    void registerAndUnregister();
    void directoryChoice_data();
    void directoryChoice();
    void refusesUnsafeDirectory_data();
    void refusesUnsafeDirectory();
    void registrationFailureExplained_data();
    void registrationFailureExplained();
    void peerUidOfSocketPair();
    void outsideTextIsNoPlaceholder();

    void connectReplies_data();
    void connectReplies();
    void wildcardOffered();
    void oneConversationAtATime();
    void pokeAnyBytes_data();
    void pokeAnyBytes();
    void pokeAnswers_data();
    void pokeAnswers();
    void requestAndExecute();
    void malformedLinesAnswered_data();
    void malformedLinesAnswered();
    void framingErrorsClose_data();
    void framingErrorsClose();
    void halfSentMessage();
    void peerDiesMidConversation();
    void manyConnections();
    void tooManyConnections();
    void peerThatStopsReading();
    void floodingPeerTakesTurns();
    void newcomersServedAtTheirRate();
    void blockingClientWokenOncePerReply();
    void callbackEndsThings_data();
    void callbackEndsThings();
    void eventLoopInsideCallback();
    void workAfterReply();
    void serverSideDisconnect();
    void uninitializeEndsConversations();
    void acceptFailureDeliversError();

    void twoInstancesBothServe();
    void staleSocketsCleaned();
    void socketNamedOnlyOnceListening();
    void clientRefusesUnsafeDirectory();
    void clientReportsNoServer();
    void clientTimesOut();
    void toolExitCodes_data();
    void toolExitCodes();

private:
    // Mirrors the folder the layer picks when XDG_RUNTIME_DIR is absolute. It is just a path: the
    // folder is missing until a server registers or the test creates it, which lets a test put
    // something else there first.
    QString socketDir() const { return runtime->path() + QStringLiteral("/dde"); }
    QString toolPath() const;
    // Owns the folder that XDG_RUNTIME_DIR names during a test. Tests that need another folder
    // change the variable and leave this member alone.
    std::unique_ptr<QTemporaryDir> runtime;
};

void TestDde::init() {
    runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime->isValid());
    // Has to be set before a test registers a service or connects a client, or the sockets would
    // land in the real user's folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
}

void TestDde::cleanup() {
    // Deletes the folder with whatever sockets remain in it. The variable goes too, so nothing can
    // follow it to a path that no longer exists.
    runtime.reset();
    qunsetenv("XDG_RUNTIME_DIR");
}

QString TestDde::toolPath() const {
    // Without QUORAX_BINARY_DIR the result is "/quorax-dde". toolExitCodes() checks that the file
    // exists and prints the path, so a missing variable shows up as a clear failure.
    return qEnvironmentVariable("QUORAX_BINARY_DIR") + QStringLiteral("/quorax-dde");
}

void TestDde::stringHandles() {
    DdeInstance dde;
    QCOMPARE(dde.CreateStringHandle(QStringLiteral("QUORAX2")), Hsz(0)); // not initialized
    QVERIFY(dde.Initialize([](const DdeTransaction&) { return DdeReply{}; }));
    // The first two names differ only in case and have to compare as equal, while the third has to
    // differ. Two creates for one name also set up the check that each needs its own free.
    const Hsz a = dde.CreateStringHandle(QStringLiteral("QUORAX2"));
    const Hsz b = dde.CreateStringHandle(QStringLiteral("quorax2"));
    const Hsz c = dde.CreateStringHandle(QStringLiteral("StatusLong"));
    QVERIFY(a != 0 && c != 0);
    QCOMPARE(dde.CmpStringHandles(a, b), 0);
    QVERIFY(dde.CmpStringHandles(a, c) != 0);
    // Swapping the arguments has to flip the sign, so the comparison can serve as an ordering and
    // not just as an equality test.
    QCOMPARE(dde.CmpStringHandles(a, c), -dde.CmpStringHandles(c, a));
    QVERIFY(dde.CmpStringHandles(a, 0) != 0);
    QVERIFY(dde.CmpStringHandles(0, 0) != 0); // 0 names nothing, so it matches nothing
    QCOMPARE(dde.QueryString(a), QStringLiteral("QUORAX2"));
    QCOMPARE(dde.CreateStringHandle(QString()), Hsz(0));
    // One character over the limit is refused with handle 0, the same result as for an empty name
    // or an instance that is not initialized.
    QCOMPARE(dde.CreateStringHandle(QString(kMaxNameLength + 1, QLatin1Char('x'))), Hsz(0));
    // Each create needs its own free.
    dde.FreeStringHandle(a);
    QCOMPARE(dde.CmpStringHandles(b, c), dde.CmpStringHandles(b, c));
    // b was created from "quorax2", yet it reads back as "QUORAX2": the spelling of the first
    // create stays, even after that create's own handle has been freed.
    QCOMPARE(dde.QueryString(b), QStringLiteral("QUORAX2"));
    dde.FreeStringHandle(b);
    QVERIFY(dde.QueryString(b).isEmpty());
    QVERIFY(dde.CmpStringHandles(b, c) != 0);
    // c has not been freed at this point, so the check that follows shows that Uninitialize()
    // drops the strings that are still held.
    dde.Uninitialize();
    QVERIFY(dde.QueryString(c).isEmpty());
}

// Which names in the runtime folder are service sockets, and what they say.
void TestDde::socketFileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<quint64>("serial");
    // A valid name is key, process id and serial joined by dots. Rows for refused names leave out
    // the last three values, because the test returns before it fetches them.
    const auto row = [](const char* name, bool valid, const char* key = "", qint64 pid = 0,
                        quint64 serial = 0) {
        QTest::newRow(name) << QString::fromLatin1(name) << valid << QString::fromLatin1(key) << pid
                            << serial;
    };
    row("quorax2.123.0", true, "quorax2", 123, 0);
    // The serial has 19 digits and is above the largest signed 64-bit value, 9223372036854775807,
    // so the column and the parser need an unsigned type. The key shows that escapes with capital
    // hex digits are accepted.
    row("a-b_c%2E%FF.9.9999999999999999999", true, "a-b_c%2E%FF", 9, 9999999999999999999ull);
    row("k.1234567890.1234567890123456789", true, "k", 1234567890, 1234567890123456789ull);
    row("quorax2.123.0.new", false);
    row(".1.2", false);
    // Capitals in the key and lower-case hex digits in an escape are refused, so a service name
    // cannot appear in the folder under two spellings.
    row("Quorax.1.2", false);
    row("key%2e.1.2", false);
    row("key%2.1.2", false);
    row("key%.1.2", false);
    // A process id of 0 or one with a leading zero is refused, while serial 0 is accepted in the
    // first row. Ten digits pass for the process id and eleven do not.
    row("key.0.2", false);
    row("key.01.2", false);
    row("key.12345678901.2", false);
    row("key.1.", false);
    row("key.1", false);
    row("key..2", false);
    // This 20-digit value would still fit into 64 unsigned bits, whose maximum is
    // 18446744073709551615. The limit is thus the number of digits, 19 at most, and not the value.
    row("key.1.12345678901234567890", false);
    row("key.1.2x", false);
    row("key.1.-2", false);
    row("ke y.1.2", false);
    row("", false);
}

void TestDde::socketFileNames() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    const std::optional<ServiceSocket> s = parseSocketFileName(name);
    QCOMPARE(s.has_value(), valid);
    // A refused name leaves the optional empty, so the comparisons below would dereference
    // nothing.
    if (!valid)
        return;
    QFETCH(QString, key);
    QFETCH(qint64, pid);
    QFETCH(quint64, serial);
    QCOMPARE(s->key, key);
    QCOMPARE(s->pid, pid);
    QCOMPARE(s->serial, serial);
}

void TestDde::getData_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("copied");
    QTest::newRow("short") << QByteArray("0x40") << 128 << 4;
    QTest::newRow("cut at 128") << QByteArray(200, 'x') << 128 << 128;
    QTest::newRow("exactly 128") << QByteArray(128, 'y') << 128 << 128;
    // The explicit length of 4 is needed because the literal holds a NUL, at which the plain
    // constructor would stop after one byte.
    QTest::newRow("NUL and newline") << QByteArray("1\0\n2", 4) << 128 << 4;
    QTest::newRow("small buffer") << QByteArray("12345") << 2 << 2;
    QTest::newRow("negative max") << QByteArray("12345") << -1 << 0;
    QTest::newRow("empty") << QByteArray() << 128 << 0;
}

void TestDde::getData() {
    QFETCH(QByteArray, data);
    QFETCH(int, max);
    QFETCH(int, copied);
    // The instance is deliberately not initialized: GetData() has to work on the data alone.
    DdeInstance dde;
    // The buffer is twice the largest copy, 128 bytes, so the byte just after the copy exists in
    // each row and still holds '#' if the copy stopped in time.
    QByteArray buffer(256, '#');
    QCOMPARE(dde.GetData(&data, buffer.data(), max), copied);
    QCOMPARE(buffer.left(copied), data.left(copied));
    QCOMPARE(buffer.at(copied), '#'); // nothing written past the copy
    // Without a buffer the call returns the full size, 200 for the "cut at 128" row, so a caller
    // can find out how much room it needs.
    QCOMPARE(dde.GetData(&data, nullptr, 0), int(data.size()));
    QCOMPARE(dde.GetData(nullptr, buffer.data(), max), 0);
}

void TestDde::initializeOnce() {
    DdeInstance dde;
    QVERIFY(!dde.Initialize(DdeInstance::Callback()));
    QVERIFY(!dde.lastError().isEmpty());
    QVERIFY(dde.Initialize([](const DdeTransaction&) { return DdeReply{}; }));
    // The second call is refused but must not disturb the running instance, which the next check
    // confirms.
    QVERIFY(!dde.Initialize([](const DdeTransaction&) { return DdeReply{}; }));
    QVERIFY(dde.isInitialized());
    dde.Uninitialize();
    QVERIFY(!dde.isInitialized());
    QVERIFY(!dde.NameService(1, true));
    // Uninitialize() is not final: the same object can be started again.
    QVERIFY(dde.Initialize([](const DdeTransaction&) { return DdeReply{}; }));
}

void TestDde::registerAndUnregister() {
    TestServer server;
    QVERIFY2(server.start(), qPrintable(server.dde.lastError()));
    const QString path = server.dde.socketPath(server.serviceHandle);
    QVERIFY(path.startsWith(socketDir() + QLatin1Char('/')));
    // Both modes are checked because folder and socket each have to keep other users out: 0700 on
    // the folder and 0600 on the file.
    QCOMPARE(modeOf(socketDir()), 0700u);
    QCOMPARE(modeOf(path), 0600u);
    QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("quorax2.")));
    // Registering again changes nothing.
    QVERIFY(server.dde.NameService(server.serviceHandle, true));
    // A second registration that made another socket would give 2 here.
    QCOMPARE(listServiceSockets(socketDir(), serviceKey(QStringLiteral("QUORAX2"))).size(), 1);

    // Unregistering fails for a valid handle whose service was not registered, and registering
    // fails for a handle that was not handed out.
    QVERIFY(!server.dde.NameService(server.dde.CreateStringHandle(QStringLiteral("Other")), false));
    QVERIFY(!server.dde.NameService(Hsz(9999), true));
    QVERIFY(server.dde.NameService(server.serviceHandle, false));
    QVERIFY(!QFileInfo::exists(path));
    // The first unregister already removed the file and the registration, so a repeated one has
    // nothing to end and reports false. Registering afterwards works again.
    QVERIFY(!server.dde.NameService(server.serviceHandle, false));
    QVERIFY(server.dde.NameService(server.serviceHandle, true));
    QVERIFY(server.dde.NameService(0, false)); // all of them
    // An empty key lists the sockets of all services and not just one, so an empty list means that
    // nothing at all is left.
    QVERIFY(listServiceSockets(socketDir(), QString()).isEmpty());
}

void TestDde::directoryChoice_data() {
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("userFolder"); // mode of <root>/<uid>, "foreign", or "" for none
    QTest::addColumn<bool>("fromUserFolder");
    QTest::newRow("absolute XDG_RUNTIME_DIR") << "/somewhere"
                                              << "0700" << false;
    QTest::newRow("unset, own folder") << ""
                                       << "0700" << true;
    QTest::newRow("relative, own folder") << "run/me"
                                          << "0700" << true;
    QTest::newRow("unset, no folder") << ""
                                      << "" << false;
    QTest::newRow("unset, folder open to others") << ""
                                                  << "0755" << false;
    QTest::newRow("unset, another user's folder") << ""
                                                  << "foreign" << false;
}

// Without a usable XDG_RUNTIME_DIR the user's own runtime folder comes before /tmp, where any
// local user could take the name first.
void TestDde::directoryChoice() {
    QFETCH(QString, env);
    QFETCH(QString, userFolder);
    QFETCH(bool, fromUserFolder);
    QTemporaryDir root;
    const quint32 uid = currentUid();
    const QString own = root.filePath(QString::number(uid));
    if (!userFolder.isEmpty()) {
        // root stands in for the system's parent of the per-user runtime folders, so the test can
        // make an own folder of any mode without touching the real one.
        QVERIFY(QDir().mkdir(own));
        if (userFolder == QLatin1String("foreign")) {
            if (::getuid() != 0)
                QSKIP("needs root to hand a directory to another user");
            QVERIFY(::chmod(QFile::encodeName(own).constData(), 0700) == 0);
            QVERIFY(::chown(QFile::encodeName(own).constData(), 65534, 65534) == 0);
        } else {
            // The text is read as octal, so "0755" becomes the mode 0755. It is set with chmod()
            // because the mode that mkdir() gives depends on the umask.
            QVERIFY(::chmod(QFile::encodeName(own).constData(), userFolder.toUInt(nullptr, 8)) ==
                    0);
        }
    }
    // The order of choice is an absolute variable, then the user's own folder if it is private and
    // owned by that user, then /tmp. The relative "run/me" counts as unset. For user 1000 with a
    // folder of mode 0755 the result is /tmp/dde-1000.
    const QString expected = env.startsWith(QLatin1Char('/')) ? env + QStringLiteral("/dde")
                             : fromUserFolder                 ? own + QStringLiteral("/dde")
                                              : QStringLiteral("/tmp/dde-%1").arg(uid);
    QCOMPARE(socketDirectoryFor(env, root.path(), uid), expected);
}

void TestDde::outsideTextIsNoPlaceholder() {
    // Names and paths that hold "%1" or an escape like "%2E" are shown and used as they are.
    QTemporaryDir parent;
    // QString::arg() replaces "%1" wherever it finds it, so a message built by chained calls could
    // put the mode into the folder's name. The folder is opened to others to get an error message
    // that contains the path.
    const QString dir = parent.path() + QStringLiteral("/open%1dir");
    QVERIFY(QDir().mkdir(dir));
    QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
    QString err;
    QVERIFY(!checkSocketDirectory(dir, &err));
    QCOMPARE(err, dir + QStringLiteral(" is open to other users (mode 0755)"));
    // The dot in the name is escaped because dots separate the three parts of a socket file name.
    // With process 42 and serial 7 the result still splits cleanly into "my%2Epanel", "42" and
    // "7".
    QCOMPARE(serviceKey(QStringLiteral("My.Panel")), QStringLiteral("my%2Epanel"));
    QCOMPARE(socketFileName(serviceKey(QStringLiteral("My.Panel")), 42, 7),
             QStringLiteral("my%2Epanel.42.7"));
}

void TestDde::refusesUnsafeDirectory_data() {
    // A kind that starts with a digit is the octal mode to give the folder. The words select
    // another kind of obstacle.
    QTest::addColumn<QString>("kind");
    QTest::newRow("group may enter") << "0750";
    QTest::newRow("everyone may enter") << "0755";
    QTest::newRow("others may pass") << "0701";
    QTest::newRow("symbolic link") << "link";
    QTest::newRow("regular file") << "file";
    QTest::newRow("another user's") << "foreign";
}

void TestDde::refusesUnsafeDirectory() {
    QFETCH(QString, kind);
    const QByteArray dir = QFile::encodeName(socketDir());
    QTemporaryDir elsewhere;
    if (kind == QLatin1String("link")) {
        // The link leads to an empty folder that QTemporaryDir made private to this user, so being
        // a link is the sole reason to refuse it.
        QVERIFY(::symlink(QFile::encodeName(elsewhere.path()).constData(), dir.constData()) == 0);
    } else if (kind == QLatin1String("file")) {
        QFile f(socketDir());
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(::mkdir(dir.constData(), 0700) == 0);
        if (kind == QLatin1String("foreign")) {
            // Only root may give a directory to another user, so an ordinary run skips this row
            // and does not fail it.
            if (::getuid() != 0)
                QSKIP("needs root to hand a directory to another user");
            QVERIFY(::chown(dir.constData(), 65534, 65534) == 0);
        } else {
            // mkdir() has already made the folder with 0700. chmod() then sets the exact mode of
            // the row, independent of the umask.
            QVERIFY(::chmod(dir.constData(), kind.toUInt(nullptr, 8)) == 0);
        }
    }
    TestServer server;
    QVERIFY(!server.start());
    QVERIFY2(server.dde.lastError().contains(socketDir()), qPrintable(server.dde.lastError()));
    // What to do about it names the folder too.
    QVERIFY2(server.dde.lastErrorFix().contains(socketDir()),
             qPrintable(server.dde.lastErrorFix()));
    if (kind == QLatin1String("foreign")) {
        // The owner is named, so the user knows whom to ask.
        QVERIFY2(server.dde.lastError().contains(QLatin1String("65534")),
                 qPrintable(server.dde.lastError()));
        // A system may have no account for this id. Then the number alone is enough, and the name
        // is checked only where there is one.
        if (const passwd* pw = ::getpwuid(65534))
            QVERIFY2(server.dde.lastError().contains(QString::fromLocal8Bit(pw->pw_name)),
                     qPrintable(server.dde.lastError()));
    }
    // A refused start must leave no socket behind, neither in the folder itself nor in the folder
    // that the link leads to.
    QVERIFY(listServiceSockets(socketDir(), QString()).isEmpty());
    QVERIFY(listServiceSockets(elsewhere.path(), QString()).isEmpty());
}

void TestDde::registrationFailureExplained_data() {
    QTest::addColumn<QString>("runtime"); // under the test's own folder unless absolute
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("fix");
    // The separator, 90 letters and "/dde/quorax2." already come to 1 + 90 + 13 = 104 characters,
    // so the path exceeds 103 whatever the length of the temporary folder's own path.
    QTest::newRow("socket path too long") << QString(90, QLatin1Char('d')) << "longer than 103"
                                          << "shorter path";
    // /proc accepts no new directories, not even from root, so this row fails the same way for any
    // user.
    QTest::newRow("folder cannot be made") << "/proc/no-such-folder"
                                           << "cannot create"
                                           << "/proc/no-such-folder";
}

// The layer says why registering failed and what the user can do about it.
void TestDde::registrationFailureExplained() {
    QFETCH(QString, runtime);
    QFETCH(QString, reason);
    QFETCH(QString, fix);
    if (!runtime.startsWith(QLatin1Char('/'))) {
        // The fetched variable hides the member of the same name, hence this->. The long folder is
        // created beforehand so that the length of the path is the one thing left to fail.
        runtime = runtime.prepend(this->runtime->path() + QLatin1Char('/'));
        QVERIFY(QDir().mkpath(runtime));
    }
    // Replaces the value from init() for this test. cleanup() unsets it, so it does not reach the
    // next one.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    TestServer server;
    QVERIFY(!server.start());
    QVERIFY2(server.dde.lastError().contains(reason), qPrintable(server.dde.lastError()));
    QVERIFY2(server.dde.lastErrorFix().contains(fix), qPrintable(server.dde.lastErrorFix()));
}

void TestDde::peerUidOfSocketPair() {
    int fds[2];
    QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
    // This process made both ends of the pair, so each end has to report its own user.
    QCOMPARE(peerUid(fds[0]), std::optional<quint32>(::getuid()));
    QCOMPARE(peerUid(fds[1]), std::optional<quint32>(currentUid()));
    ::close(fds[0]);
    ::close(fds[1]);
    // The descriptor is closed by now. An empty optional keeps this failure apart from user id 0,
    // which is root.
    QVERIFY(!peerUid(fds[0]).has_value());
}

void TestDde::connectReplies_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<ReplyCode>("code");
    QTest::addColumn<int>("connects");     // Connect transactions delivered
    QTest::addColumn<int>("wildConnects"); // WildConnect transactions delivered
    QTest::newRow("service and topic")
        << QByteArray("CONNECT QUORAX2 QUORAX2\n") << ReplyCode::Ok << 1 << 0;
    QTest::newRow("other case") << QByteArray("CONNECT quorax2 Quorax2\n") << ReplyCode::Ok << 1
                                << 0;
    // Here the service matches and the server's callback turns the topic down, so one Connect is
    // delivered. In the next row the service is not the socket's own, and the client is refused
    // without asking the callback.
    QTest::newRow("other topic") << QByteArray("CONNECT QUORAX2 System\n") << ReplyCode::Refused
                                 << 1 << 0;
    QTest::newRow("other service, not offered here")
        << QByteArray("CONNECT Other QUORAX2\n") << ReplyCode::Refused << 0 << 0;
    // A name left open with "*" arrives as WildConnect in place of Connect. TestServer's default
    // wildAnswer is False, which becomes NoOffer.
    QTest::newRow("open service") << QByteArray("CONNECT * QUORAX2\n") << ReplyCode::NoOffer << 0
                                  << 1;
    QTest::newRow("open topic") << QByteArray("CONNECT QUORAX2 *\n") << ReplyCode::NoOffer << 0
                                << 1;
    QTest::newRow("both open") << QByteArray("CONNECT * *\n") << ReplyCode::NoOffer << 0 << 1;
}

void TestDde::connectReplies() {
    QFETCH(QByteArray, line);
    QFETCH(ReplyCode, code);
    QFETCH(int, connects);
    QFETCH(int, wildConnects);
    TestServer server;
    QVERIFY(server.start());
    RawPeer peer;
    QVERIFY(peer.open(server.dde.socketPath(server.serviceHandle)));
    peer.send(line);
    const auto reply = peer.reply();
    QVERIFY(reply);
    QCOMPARE(reply->code, code);
    QCOMPARE(server.count(XType::Connect), connects);
    QCOMPARE(server.count(XType::WildConnect), wildConnects);
    QCOMPARE(server.count(XType::ConnectConfirm), code == ReplyCode::Ok ? 1 : 0);
    QCOMPARE(server.conversation != 0, code == ReplyCode::Ok);
    // last() returns null when there was no such transaction, as in the rows without a wildcard,
    // so this check applies to the open ones alone.
    if (const SeenTransaction* w = server.last(XType::WildConnect)) {
        // A name left open reaches the callback as handle 0.
        QVERIFY(w->name1.isEmpty() || w->name2.isEmpty());
    }
    if (code == ReplyCode::Ok) {
        QCOMPARE(server.last(XType::ConnectConfirm)->conv, server.conversation);
        // Compared in upper case because the "other case" row sends the topic as "Quorax2", and
        // the test leaves open which spelling is delivered.
        QCOMPARE(server.last(XType::ConnectConfirm)->name1.toUpper(), QStringLiteral("QUORAX2"));
    }
}

void TestDde::wildcardOffered() {
    TestServer server;
    server.wildAnswer = {DdeReply::True, {}, {}};
    QVERIFY(server.start());
    RawPeer peer;
    QVERIFY(peer.open(server.dde.socketPath(server.serviceHandle)));
    peer.send("CONNECT * QUORAX2\n");
    QCOMPARE(peer.reply()->code, ReplyCode::Ok);
    const SeenTransaction* confirm = server.last(XType::ConnectConfirm);
    QVERIFY(confirm);
    // The confirmation must carry real names: the topic as the client sent it, and a concrete
    // service in place of the "*".
    QCOMPARE(confirm->name1, QStringLiteral("QUORAX2"));
    QCOMPARE(confirm->name2, QStringLiteral("QUORAX2")); // the socket's own service
    // A poke outside a conversation gets ERROR, so the ACK proves that the wildcard opened a real
    // one.
    peer.send("POKE x 1 1\n");
    QCOMPARE(peer.reply()->code, ReplyCode::Ack);
}

void TestDde::oneConversationAtATime() {
    TestServer server;
    QVERIFY(server.start());
    const QString path = server.dde.socketPath(server.serviceHandle);
    RawPeer first;
    RawPeer second;
    QVERIFY(first.open(path));
    QVERIFY(second.open(path));
    first.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(first.reply()->code, ReplyCode::Ok);
    // The two failures differ. ERROR means that the request is out of place on this connection,
    // which already has a conversation; REFUSED means that the server turned the client down, here
    // because TestServer takes one conversation at a time.
    first.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(first.reply()->code, ReplyCode::Error); // already in one
    second.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(second.reply()->code, ReplyCode::Refused);
    // Saved before the DISCONNECT, because TestServer sets conversation back to 0 when that
    // arrives.
    const Hconv firstConv = server.conversation;
    first.send("DISCONNECT\n");
    QCOMPARE(first.reply()->code, ReplyCode::Ok);
    QCOMPARE(server.last(XType::Disconnect)->conv, firstConv);
    QCOMPARE(server.conversation, Hconv(0));
    first.send("POKE x 1 1\n");
    QCOMPARE(first.reply()->code, ReplyCode::Error); // no conversation any more
    second.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(second.reply()->code, ReplyCode::Ok);
    // The next conversation must get a new handle, or a stale copy of the old one would refer to
    // somebody else's.
    QVERIFY(server.conversation != 0 && server.conversation != firstConv);
}

void TestDde::pokeAnyBytes_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("text") << QByteArray("0x40");
    // The literal is split after \0 because "\034" would be read as a single octal escape. The
    // length of 5 keeps the bytes after the NUL.
    QTest::newRow("NUL inside") << QByteArray("12\0"
                                              "34",
                                              5);
    QTest::newRow("newlines") << QByteArray("\n\r\n9\n");
    // The second line is part of the data. If the server looked for line ends and ignored the
    // announced length, it would obey a DISCONNECT here; the test checks that none was delivered.
    QTest::newRow("looks like a request") << QByteArray("1\nDISCONNECT\n");
    QTest::newRow("all byte values") << [] {
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        return all;
    }();
    QTest::newRow("empty") << QByteArray();
    // The largest size that is accepted. framingErrorsClose() covers one byte more.
    QTest::newRow("at the limit") << QByteArray(kMaxDataLength, '7');
}

void TestDde::pokeAnyBytes() {
    QFETCH(QByteArray, data);
    TestServer server;
    QVERIFY(server.start());
    RawPeer peer;
    QVERIFY(peer.open(server.dde.socketPath(server.serviceHandle)));
    WireRequest connect;
    connect.verb = Verb::Connect;
    connect.service = connect.topic = QStringLiteral("QUORAX2");
    WireRequest poke;
    poke.verb = Verb::Poke;
    poke.item = QStringLiteral("RCounter");
    poke.data = data;
    // Both requests go out in one send, so the poke may already be waiting when the CONNECT is
    // answered. The server has to split the stream by its framing and not by what one read
    // returns.
    peer.send(formatRequest(connect) + formatRequest(poke));
    QCOMPARE(peer.reply()->code, ReplyCode::Ok);
    QCOMPARE(peer.reply()->code, ReplyCode::Ack);
    // Points into server.seen, so it is good only until the next transaction is recorded. Both
    // replies have been read by now and nothing more is sent.
    const SeenTransaction* seen = server.last(XType::Poke);
    QVERIFY(seen);
    QCOMPARE(seen->name2, QStringLiteral("RCounter"));
    QCOMPARE(seen->name1, QStringLiteral("QUORAX2"));
    QCOMPARE(seen->conv, server.conversation);
    QCOMPARE(seen->data, data);
    QCOMPARE(seen->received, data.left(TestServer::kPokeBuffer));
    QCOMPARE(server.count(XType::Poke), 1);
    QCOMPARE(server.count(XType::Disconnect), 0);
}

void TestDde::pokeAnswers_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("ack") << int(DdeReply::Ack) << "" << QByteArray("ACK\n");
    // The wire has fewer answers than the callback: True is sent like Ack, and False like
    // NotProcessed.
    QTest::newRow("true") << int(DdeReply::True) << "" << QByteArray("ACK\n");
    QTest::newRow("not processed")
        << int(DdeReply::NotProcessed) << "" << QByteArray("NOTPROCESSED\n");
    QTest::newRow("false") << int(DdeReply::False) << "" << QByteArray("NOTPROCESSED\n");
    QTest::newRow("not processed, why") << int(DdeReply::NotProcessed) << "above the top"
                                        << QByteArray("NOTPROCESSED above the top\n");
    QTest::newRow("failed") << int(DdeReply::Failed) << "cannot write to port 0x378"
                            << QByteArray("FAILED cannot write to port 0x378\n");
    // A reply is one line, so a line break in the message is sent as a blank. Sent as it is, its
    // second half would look like another reply.
    QTest::newRow("failed, two lines") << int(DdeReply::Failed) << "no port\npermission denied"
                                       << QByteArray("FAILED no port permission denied\n");
    // More than 600 characters of message have to arrive uncut, so the reason at the end of a long
    // text is not lost.
    const QString longText = QStringLiteral("cannot open /dev/parport0: ") + QString(600, 'x');
    QTest::newRow("failed, long text")
        << int(DdeReply::Failed) << longText << QByteArray("FAILED " + longText.toUtf8() + "\n");
}

void TestDde::pokeAnswers() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(QByteArray, line);
    TestServer server;
    server.pokeAnswer = {static_cast<DdeReply::Kind>(kind), message, {}};
    QVERIFY(server.start());
    RawPeer peer;
    QVERIFY(peer.open(server.dde.socketPath(server.serviceHandle)));
    // With three requests in one send, the answer under test lies between two OK lines. The last
    // one shows that the answer took exactly one line.
    peer.send("CONNECT QUORAX2 QUORAX2\nPOKE StatusShort 1 9\nDISCONNECT\n");
    QCOMPARE(peer.line(), QByteArray("OK\n"));
    QCOMPARE(peer.line(), line);
    QCOMPARE(peer.line(), QByteArray("OK\n"));
}

void TestDde::requestAndExecute() {
    TestServer server;
    QVERIFY(server.start());
    RawPeer peer;
    QVERIFY(peer.open(server.dde.socketPath(server.serviceHandle)));
    peer.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(peer.reply()->code, ReplyCode::Ok);
    peer.send("REQUEST NCounter\n");
    QCOMPARE(peer.reply()->code, ReplyCode::NoData);
    QCOMPARE(server.last(XType::Request)->name2, QStringLiteral("NCounter"));
    // The 6 counts the bytes of "[open]". The same length prefix is used for pokes.
    peer.send("EXECUTE 6 [open]\n");
    QCOMPARE(peer.reply()->code, ReplyCode::NotProcessed);
    QCOMPARE(server.last(XType::Execute)->data, QByteArray("[open]"));
    // onTransaction() reads requestAnswer for each request, so it can change in mid-conversation.
    // The 7 bytes include a NUL and a line break, which must come back unchanged.
    server.requestAnswer = {DdeReply::True, {}, QByteArray("16385\0\n", 7)};
    peer.send("REQUEST NCounter\n");
    const auto data = peer.reply();
    QCOMPARE(data->code, ReplyCode::Data);
    QCOMPARE(data->data, server.requestAnswer.data);
}

void TestDde::malformedLinesAnswered_data() {
    QTest::addColumn<QByteArray>("bad");
    QTest::newRow("unknown verb") << QByteArray("HELLO\n");
    QTest::newRow("binary garbage") << QByteArray("\x01\x02\xff\xfe\n");
    QTest::newRow("connect, one name") << QByteArray("CONNECT QUORAX2\n");
    QTest::newRow("connect, three names") << QByteArray("CONNECT a b c\n");
    QTest::newRow("poke, no length") << QByteArray("POKE RCounter\n");
    QTest::newRow("poke, bad length") << QByteArray("POKE RCounter 1x 5\n");
    // This row and the next two are well formed but come before a conversation exists. They have
    // to fail as requests without disturbing the stream.
    QTest::newRow("poke before connect") << QByteArray("POKE RCounter 1 5\n");
    QTest::newRow("request before connect") << QByteArray("REQUEST RCounter\n");
    QTest::newRow("disconnect before connect") << QByteArray("DISCONNECT\n");
    // Every line gets its one reply, so a client that waits for it never waits for ever.
    QTest::newRow("empty line") << QByteArray("\n");
    QTest::newRow("blanks only") << QByteArray(" \t\r\n");
}

// A bad line gets one ERROR line and the stream stays usable.
void TestDde::malformedLinesAnswered() {
    QFETCH(QByteArray, bad);
    TestServer server;
    QVERIFY(server.start());
    RawPeer peer;
    QVERIFY(peer.open(server.dde.socketPath(server.serviceHandle)));
    // The valid CONNECT follows directly, so the server must discard exactly the bad request.
    // After "POKE RCounter 1x 5", for instance, nothing of the line may remain in front of the
    // CONNECT.
    peer.send(bad + "CONNECT QUORAX2 QUORAX2\n");
    const auto error = peer.reply();
    QVERIFY(error);
    QCOMPARE(error->code, ReplyCode::Error);
    QVERIFY(!error->text.isEmpty());
    QCOMPARE(peer.reply()->code, ReplyCode::Ok);
    QCOMPARE(server.count(XType::Poke), 0);
}

void TestDde::framingErrorsClose_data() {
    QTest::addColumn<QByteArray>("bad");
    // Only the header is sent. The server has to refuse the announced length at once and not wait
    // for data that exceeds the limit.
    QTest::newRow("length over the limit")
        << QByteArray("POKE RCounter " + QByteArray::number(kMaxDataLength + 1) + " ");
    // Without a line break the header has no end, so the server must stop collecting at some
    // limit. Four times the maximum is well past it.
    QTest::newRow("endless line") << QByteArray(4 * kMaxHeaderLength, 'A');
    // The length 1 takes the "1" as data, and then a line break must follow. The server finds "2"
    // there and can no longer tell where the next request starts.
    QTest::newRow("data without line end") << QByteArray("POKE RCounter 1 12\n");
}

// When the framing is lost the peer gets one ERROR line and is closed; its conversation ends.
void TestDde::framingErrorsClose() {
    QFETCH(QByteArray, bad);
    TestServer server;
    QVERIFY(server.start());
    const QString path = server.dde.socketPath(server.serviceHandle);
    RawPeer peer;
    QVERIFY(peer.open(path));
    peer.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(peer.reply()->code, ReplyCode::Ok);
    peer.send(bad);
    const auto error = peer.reply();
    QVERIFY(error);
    QCOMPARE(error->code, ReplyCode::Error);
    QVERIFY(peer.waitClosed());
    // Unlike a conversation that the server ends itself, this one is reported to the callback.
    // TestServer then clears conversation, which is why the next client can be accepted.
    QCOMPARE(server.count(XType::Disconnect), 1);
    QCOMPARE(server.count(XType::Poke), 0);
    RawPeer next;
    QVERIFY(next.open(path));
    next.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(next.reply()->code, ReplyCode::Ok);
}

void TestDde::halfSentMessage() {
    TestServer server;
    QVERIFY(server.start());
    const QString path = server.dde.socketPath(server.serviceHandle);
    RawPeer peer;
    QVERIFY(peer.open(path));
    // Another peer's request, answered once the server has dealt with what the first peer
    // sent before it: the server is one thread that serves every peer ready in a turn.
    RawPeer marker;
    QVERIFY(marker.open(path));
    // Works as a barrier. The marker has no conversation, so its DISCONNECT gets ERROR, and by the
    // time that reply arrives the server has also handled what the first peer sent earlier. It
    // allows checking that something did not happen without sleeping.
    const auto served = [&marker] {
        marker.send("DISCONNECT\n");
        const auto r = marker.reply();
        return r && r->code == ReplyCode::Error;
    };
    // The length promises four bytes and two arrive. The CONNECT in front must be answered all the
    // same.
    peer.send("CONNECT QUORAX2 QUORAX2\nPOKE RCounter 4 0x");
    QCOMPARE(peer.reply()->code, ReplyCode::Ok);
    QVERIFY(served());
    QCOMPARE(server.count(XType::Poke), 0);
    QVERIFY(!peer.hasInput());
    peer.send("40");
    QVERIFY(served());
    QCOMPARE(server.count(XType::Poke), 0); // the line end is still missing
    QVERIFY(!peer.hasInput());
    peer.send("\n");
    QCOMPARE(peer.reply()->code, ReplyCode::Ack);
    QCOMPARE(server.last(XType::Poke)->data, QByteArray("0x40"));

    // Half a message and then gone: nothing is poked, the conversation ends.
    peer.send("POKE RCounter 4 0");
    QVERIFY(served());
    // The marker counts as a peer too, so peerCount() can reach 0 only when both are closed.
    marker.close();
    peer.close();
    QTRY_COMPARE_WITH_TIMEOUT(server.count(XType::Disconnect), 1, kWaitMs);
    QCOMPARE(server.count(XType::Poke), 1);
    QTRY_COMPARE_WITH_TIMEOUT(server.dde.peerCount(), 0, kWaitMs);
}

void TestDde::peerDiesMidConversation() {
    TestServer server;
    QVERIFY(server.start());
    const QString path = server.dde.socketPath(server.serviceHandle);
    auto dying = std::make_unique<RawPeer>();
    QVERIFY(dying->open(path));
    dying->send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(dying->reply()->code, ReplyCode::Ok);
    // Kept for the comparison below, because the Disconnect resets server.conversation.
    const Hconv conv = server.conversation;
    dying.reset(); // the socket closes
    // The server notices the closed socket when its event loop runs, so the result has to be
    // waited for.
    QTRY_COMPARE_WITH_TIMEOUT(server.count(XType::Disconnect), 1, kWaitMs);
    QCOMPARE(server.last(XType::Disconnect)->conv, conv);
    QCOMPARE(server.conversation, Hconv(0));
    RawPeer next;
    QVERIFY(next.open(path));
    next.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(next.reply()->code, ReplyCode::Ok);
}

void TestDde::manyConnections() {
    constexpr int kClients = 40;
    TestServer server;
    QVERIFY(server.start());
    const QString path = server.dde.socketPath(server.serviceHandle);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < kClients; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        QVERIFY(peers.back()->open(path));
        peers.back()->send("CONNECT QUORAX2 QUORAX2\nPOKE NCounter 5 16385\n");
    }
    int accepted = 0;
    int acked = 0;
    // Each client reads two replies, whatever their outcome. One client gets OK and ACK, and the
    // other 39 are refused and get no ACK, because their poke has no conversation.
    for (auto& p : peers) {
        const auto connect = p->reply();
        QVERIFY(connect);
        const auto poke = p->reply();
        QVERIFY(poke);
        QVERIFY(connect->code == ReplyCode::Ok || connect->code == ReplyCode::Refused);
        accepted += connect->code == ReplyCode::Ok;
        acked += poke->code == ReplyCode::Ack;
    }
    QCOMPARE(accepted, 1);
    QCOMPARE(acked, 1);
    QCOMPARE(server.count(XType::Poke), 1);
    // A refused client stays connected and may try again, so all 40 still count as peers.
    QCOMPARE(server.dde.peerCount(), kClients);
    peers.clear();
    QTRY_COMPARE_WITH_TIMEOUT(server.dde.peerCount(), 0, kWaitMs);
    // The 39 refused clients had no conversation to end, so closing them all reports a single
    // Disconnect.
    QCOMPARE(server.count(XType::Disconnect), 1);
}

void TestDde::tooManyConnections() {
    TestServer server;
    QVERIFY(server.start());
    const QString path = server.dde.socketPath(server.serviceHandle);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < kMaxPeers; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        QVERIFY(peers.back()->open(path));
    }
    // A client's connect can succeed while it is still queued in the kernel. Waiting for the
    // server's own count makes certain that the next peer is the one over the limit.
    QTRY_COMPARE_WITH_TIMEOUT(server.dde.peerCount(), kMaxPeers, kWaitMs);
    RawPeer extra;
    QVERIFY(extra.open(path));
    // This peer has sent nothing. The server sends an ERROR line on its own before it closes, so
    // the client learns the reason.
    const auto refused = extra.reply();
    QVERIFY(refused);
    QCOMPARE(refused->code, ReplyCode::Error);
    QVERIFY(extra.waitClosed());
    // Those already in are still served.
    peers.front()->send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(peers.front()->reply()->code, ReplyCode::Ok);
    // The last peer is idle. Removing the first would end the conversation opened just above.
    peers.pop_back();
    QTRY_COMPARE_WITH_TIMEOUT(server.dde.peerCount(), kMaxPeers - 1, kWaitMs);
    RawPeer late;
    QVERIFY(late.open(path));
    late.send("REQUEST x\n");
    QCOMPARE(late.reply()->code, ReplyCode::Error); // served: no conversation yet
}

void TestDde::peerThatStopsReading() {
    TestServer server;
    server.requestAnswer = {DdeReply::True, {}, QByteArray(kMaxDataLength, 'r')};
    QVERIFY(server.start());
    const QString path = server.dde.socketPath(server.serviceHandle);
    RawPeer greedy;
    QVERIFY(greedy.open(path));
    greedy.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(greedy.reply()->code, ReplyCode::Ok);
    // Ask for far more than the server will hold for a peer, and read none of it.
    QByteArray requests;
    // Each request is 12 bytes and asks for a reply of kMaxDataLength bytes, so a small send makes
    // the server produce far more than it received.
    for (int i = 0; i < 64; ++i)
        requests += "REQUEST big\n";
    greedy.send(requests);
    QTRY_COMPARE_WITH_TIMEOUT(server.count(XType::Disconnect), 1, kWaitMs);
    // Fewer than 64 delivered requests show that the server gave up part way, and did not first
    // build all the replies and then close.
    QVERIFY(server.count(XType::Request) < 64);
    QTRY_COMPARE_WITH_TIMEOUT(server.dde.peerCount(), 0, kWaitMs);
    RawPeer next;
    QVERIFY(next.open(path));
    next.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(next.reply()->code, ReplyCode::Ok);
}

// A peer that sends request after request without waiting for its replies is served a few at a
// time: another peer's request and the event loop's own work come in between.
void TestDde::floodingPeerTakesTurns() {
    constexpr int kFlood = 2000;
    TestServer server;
    QVERIFY(server.start());
    const QString path = server.dde.socketPath(server.serviceHandle);
    RawPeer flooder, other;
    QVERIFY(flooder.open(path));
    QVERIFY(other.open(path));
    flooder.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(flooder.reply()->code, ReplyCode::Ok);
    // Both connections must be accepted before the flood starts, or the count for the other peer
    // would include the time its connection took.
    QTRY_COMPARE_WITH_TIMEOUT(server.dde.peerCount(), 2, kWaitMs);
    int pokesBeforeOther = -1;
    int pokesBeforeTimer = -1;
    // TestServer records a transaction before it calls this hook, so the count is 1 during the
    // first poke. At that moment the other peer's request and a zero timer are started, and the
    // poke count is noted when each gets its turn. The flooder's own CONNECT was answered earlier,
    // so a Connect seen here is the other peer's.
    server.during = [&](const DdeTransaction& t) {
        if (t.type == XType::Poke && server.count(XType::Poke) == 1) {
            other.send("CONNECT QUORAX2 QUORAX2\n");
            QTimer::singleShot(0, &server.dde,
                               [&] { pokesBeforeTimer = server.count(XType::Poke); });
        }
        if (t.type == XType::Connect)
            pokesBeforeOther = server.count(XType::Poke);
    };
    flooder.send(QByteArray("POKE RCounter 1 5\n").repeated(kFlood));
    const auto refused = other.reply(kWaitMs);
    QVERIFY(refused);
    QCOMPARE(refused->code, ReplyCode::Refused);
    QTRY_COMPARE_WITH_TIMEOUT(server.count(XType::Poke), kFlood, kWaitMs);
    // Both counts start at -1, which means that the turn did not come. Otherwise each must be at
    // least 1 and below 200, a tenth of the 2000 pokes.
    QVERIFY2(pokesBeforeOther > 0 && pokesBeforeOther < kFlood / 10,
             qPrintable(QString::number(pokesBeforeOther)));
    QVERIFY2(pokesBeforeTimer > 0 && pokesBeforeTimer < kFlood / 10,
             qPrintable(QString::number(pokesBeforeTimer)));
}

void TestDde::callbackEndsThings_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("uninitialize") << "uninitialize";
    QTest::newRow("unregister") << "unregister";
    QTest::newRow("disconnect") << "disconnect";
}

// The callback may end the conversation, the service or the whole instance while a poke is
// being handled; the peer is closed and nothing breaks.
void TestDde::callbackEndsThings() {
    QFETCH(QString, action);
    TestServer server;
    QVERIFY(server.start());
    // After the hook has ended things, onTransaction() still returns a poke answer. The layer
    // therefore has to cope with a reply for a conversation, service or instance that is gone.
    server.during = [&](const DdeTransaction& t) {
        if (t.type != XType::Poke)
            return;
        if (action == QLatin1String("uninitialize"))
            server.dde.Uninitialize();
        else if (action == QLatin1String("unregister"))
            server.dde.NameService(server.serviceHandle, false);
        else
            server.dde.Disconnect(t.conv);
    };
    RawPeer peer;
    QVERIFY(peer.open(server.dde.socketPath(server.serviceHandle)));
    // The second poke is probably in the server's hands when the first is handled. It must not be
    // delivered any more, so the count stays at 1.
    peer.send("CONNECT QUORAX2 QUORAX2\nPOKE a 1 1\nPOKE b 1 2\n");
    QCOMPARE(peer.reply()->code, ReplyCode::Ok);
    QVERIFY(peer.waitClosed());
    QCOMPARE(server.count(XType::Poke), 1);
    // The server ended the conversation by its own call, so no Disconnect is reported in any of
    // the three cases.
    QCOMPARE(server.count(XType::Disconnect), 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.dde.peerCount(), 0, kWaitMs);
}

// While a conversation is open, clients outside it are served at the newcomers' rate: every
// one of them still gets its answer (none is left waiting once the burst is spent), no faster
// than the rate allows, and the conversation goes on meanwhile.
void TestDde::newcomersServedAtTheirRate() {
    constexpr int kRounds = 3;
    // Leaves room below the limit for the conversation itself. At the limit a client would get
    // ERROR for being one too many, not the REFUSED expected here.
    constexpr int kClients = kMaxPeers - 4; // at once, beside the conversation
    TestServer server;
    QVERIFY(server.start());
    const QString path = server.dde.socketPath(server.serviceHandle);
    RawPeer talking;
    QVERIFY(talking.open(path));
    talking.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(talking.reply()->code, ReplyCode::Ok);
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<RawPeer>> others;
        for (int i = 0; i < kClients; ++i) {
            others.push_back(std::make_unique<RawPeer>());
            QVERIFY(others.back()->open(path));
            others.back()->send("CONNECT QUORAX2 QUORAX2\n");
        }
        // Sent while the others are queued. The ACK shows that the limit on newcomers does not
        // hold back the open conversation.
        talking.send("POKE NCounter 5 16385\n");
        QCOMPARE(talking.reply(kWaitMs)->code, ReplyCode::Ack);
        for (auto& p : others) {
            const auto answer = p->reply(kWaitMs);
            QVERIFY(answer);
            QCOMPARE(answer->code, ReplyCode::Refused);
        }
        others.clear();
        // The next round starts when only the conversation is left. Otherwise closing and new
        // connections could add up to more than kMaxPeers.
        QTRY_COMPARE_WITH_TIMEOUT(server.dde.peerCount(), 1, kWaitMs);
    }
    // Each newcomer took two turns, its connection and its CONNECT.
    const double turns = 2.0 * kRounds * kClients - kNewcomerBurst;
    const qint64 leastMs = qint64(turns * 1000 / kNewcomersPerSecond);
    QVERIFY2(clock.elapsed() >= leastMs,
             qPrintable(QStringLiteral("%1 ms, at least %2 ms").arg(clock.elapsed()).arg(leastMs)));
    QCOMPARE(server.count(XType::Poke), kRounds);
}

// A callback that runs an event loop (as a message box would) while peers come and go.
// Which of two racing peers wins is open; that exactly one does, and the other gets in
// after the winner is gone, is not.
void TestDde::eventLoopInsideCallback() {
    TestServer server;
    QVERIFY(server.start());
    // The wait processes events inside each callback, so the layer can be entered again from its
    // socket while an earlier transaction is still unanswered.
    server.during = [](const DdeTransaction&) { QTest::qWait(5); };
    const QString path = server.dde.socketPath(server.serviceHandle);
    std::array<std::unique_ptr<RawPeer>, 2> peers{std::make_unique<RawPeer>(),
                                                  std::make_unique<RawPeer>()};
    for (auto& p : peers) {
        QVERIFY(p->open(path));
        p->send("CONNECT QUORAX2 QUORAX2\nPOKE a 1 1\n");
    }
    std::array<ReplyCode, 2> connects{};
    for (size_t i = 0; i < peers.size(); ++i) {
        const auto connect = peers[i]->reply();
        const auto poke = peers[i]->reply();
        QVERIFY(connect && poke);
        connects[i] = connect->code;
        // The two replies of a peer must belong together even when the callbacks are nested: OK
        // goes with ACK, and a refused CONNECT goes with ERROR for the poke that has no
        // conversation.
        QCOMPARE(poke->code, connect->code == ReplyCode::Ok ? ReplyCode::Ack : ReplyCode::Error);
    }
    QCOMPARE(std::count(connects.begin(), connects.end(), ReplyCode::Ok), 1);
    // With two peers the winner's index is 1 minus the loser's. Closing the winner frees the
    // server for the other connection, which has stayed open.
    const size_t loser = connects[0] == ReplyCode::Ok ? 1 : 0;
    peers[1 - loser].reset();
    QTRY_COMPARE_WITH_TIMEOUT(server.count(XType::Disconnect), 1, kWaitMs);
    peers[loser]->send("CONNECT QUORAX2 QUORAX2\nPOKE b 1 2\n");
    QCOMPARE(peers[loser]->reply()->code, ReplyCode::Ok);
    QCOMPARE(peers[loser]->reply()->code, ReplyCode::Ack);
    QTRY_COMPARE_WITH_TIMEOUT(server.dde.peerCount(), 1, kWaitMs);
    // One poke from the winner and one from the former loser. The loser's first poke did not reach
    // the callback.
    QCOMPARE(server.count(XType::Poke), 2);
}

// The number of times the calling thread went to sleep of its own accord so far.
static long voluntarySwitches() {
    // thread-self gives the numbers of the calling thread, so the client has to call this itself.
    // A failure to read them gives -1.
    QFile f(QStringLiteral("/proc/thread-self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The test is on the start of the line, so the "nonvoluntary_ctxt_switches:" line does not
    // match. The label is 24 characters long, and what follows it is the number.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLong();
    return -1;
}

// A client that waits for each reply in a blocking recv() sleeps once per request: taking its
// request out of the socket before the reply went out would wake it once more, for nothing,
// and cost the server a wake-up per request.
void TestDde::blockingClientWokenOncePerReply() {
    // With 300 round trips, the limit at the end is 300 * 6 / 5 = 360 sleeps. One needless wake-up
    // per request would bring the count towards 600, far enough away to tell the two apart.
    constexpr int kRoundTrips = 300;
    // The server's thread and the client's on CPUs of their own, as on a machine where the
    // client is another program: on one CPU the client could run between the reply and
    // anything the server does after it.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    QCOMPARE(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::array<int, 2> cpus{-1, -1};
    // Takes the first two CPUs this process may use, for example 2 and 5 when those are the
    // lowest. With a single one, the second entry stays at -1 and the test is skipped.
    for (int c = 0, found = 0; c < CPU_SETSIZE && found < 2; ++c)
        if (CPU_ISSET(c, &allowed))
            cpus[size_t(found++)] = c;
    if (cpus[1] < 0)
        QSKIP("needs two CPUs");
    auto pin = [](int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) == 0;
    };
    QVERIFY(pin(cpus[0]));
    // Restores the original set on every way out, including the early returns of the check macros.
    // Otherwise the later tests would stay on one CPU.
    const auto unpin =
        qScopeGuard([&] { ::pthread_setaffinity_np(::pthread_self(), sizeof allowed, &allowed); });
    TestServer server;
    QVERIFY(server.start());
    const QByteArray path = QFile::encodeName(server.dde.socketPath(server.serviceHandle));
    QEventLoop loop;
    long sleeps = -1;
    int answered = 0;
    std::thread client([&] {
        pin(cpus[1]);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval limit{kWaitMs / 1000, 0}; // a server that stops answering fails the test
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        // Sends one request and sleeps in recv() until the answer comes. It returns false on an
        // error, a closed connection or the time-out, which ends the loop of pokes early.
        auto ask = [fd](const char* line) {
            if (::send(fd, line, std::strlen(line), MSG_NOSIGNAL) <= 0)
                return false;
            char buf[64];
            return ::recv(fd, buf, sizeof buf, 0) > 0; // each reply is one short line
        };
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ask("CONNECT QUORAX2 QUORAX2\n")) {
            // Read after the CONNECT, so the sleeps spent on setting up the connection are not
            // counted.
            const long before = voluntarySwitches();
            for (int i = 0; i < kRoundTrips && ask("POKE RCounter 3 123\n"); ++i)
                ++answered;
            sleeps = voluntarySwitches() - before;
        }
        ::close(fd);
        // The quit is queued to the loop's own thread. If the client finishes before exec() is
        // entered, the event waits and still ends the loop; a direct call would be lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // answered and sleeps are plain variables written by the client thread, so they may be read
    // only after the join.
    client.join();
    QCOMPARE(answered, kRoundTrips);
    QVERIFY2(sleeps >= 0, "no context switch counts");
    // Once per reply (a few more for whatever else the machine does); a needless wake-up per
    // request makes it up to twice as many.
    QVERIFY2(sleeps <= kRoundTrips * 6 / 5,
             qPrintable(QStringLiteral("%1 sleeps for %2 replies").arg(sleeps).arg(kRoundTrips)));
}

// Work a callback leaves for after its reply runs once that reply is on the peer's socket and
// before the next request is delivered; outside a request it runs at once.
void TestDde::workAfterReply() {
    TestServer server;
    QVERIFY(server.start());
    RawPeer peer;
    QVERIFY(peer.open(server.dde.socketPath(server.serviceHandle)));
    const int fd = peer.descriptor();
    struct Seen {
        QByteArray waiting; // what the peer's socket held when the work ran
        int pokes = 0;      // pokes delivered by then
    };
    QList<Seen> ran;
    server.during = [&](const DdeTransaction& t) {
        if (t.type != XType::Poke)
            return;
        // The work runs after this hook has returned, so it refers only to locals of the test,
        // which outlive it. Peeking leaves the bytes in the peer's socket, and with MSG_DONTWAIT
        // an empty socket shows up as an empty array and not as a hang.
        server.dde.AfterReply([&] {
            char buffer[256];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
            ran.append({QByteArray(buffer, n > 0 ? int(n) : 0), server.count(XType::Poke)});
        });
    };
    peer.send("CONNECT QUORAX2 QUORAX2\nPOKE a 1 1\nPOKE b 1 2\n");
    QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 2, kWaitMs);
    // Nothing is read from the peer, so the replies pile up. The first work sees the replies to
    // CONNECT and the first poke with one poke delivered; the second sees one more ACK and two
    // pokes. A second poke delivered too early would make the first count 2.
    QCOMPARE(ran[0].waiting, QByteArray("OK\nACK\n"));
    QCOMPARE(ran[0].pokes, 1);
    QCOMPARE(ran[1].waiting, QByteArray("OK\nACK\nACK\n"));
    QCOMPARE(ran[1].pokes, 2);

    bool now = false;
    // Checked without running the event loop, so the work must have run inside the call.
    server.dde.AfterReply([&] { now = true; });
    QVERIFY(now);
}

void TestDde::serverSideDisconnect() {
    TestServer server;
    QVERIFY(server.start());
    RawPeer peer;
    QVERIFY(peer.open(server.dde.socketPath(server.serviceHandle)));
    peer.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(peer.reply()->code, ReplyCode::Ok);
    // Since no Disconnect is delivered, TestServer keeps the old number in conversation. A server
    // that ends a conversation itself has to clear its own record.
    server.dde.Disconnect(server.conversation);
    QVERIFY(peer.waitClosed());
    QCOMPARE(server.count(XType::Disconnect), 0); // not told of its own doing
}

void TestDde::uninitializeEndsConversations() {
    TestServer server;
    QVERIFY(server.start());
    // Taken while the service is registered, because the path is still needed after
    // Uninitialize().
    const QString path = server.dde.socketPath(server.serviceHandle);
    RawPeer peer;
    QVERIFY(peer.open(path));
    peer.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(peer.reply()->code, ReplyCode::Ok);
    server.dde.Uninitialize();
    QVERIFY(peer.waitClosed());
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(server.count(XType::Disconnect), 0);
    RawPeer late;
    QVERIFY(!late.open(path));
}

void TestDde::acceptFailureDeliversError() {
    TestServer server;
    QVERIFY(server.start());
    RawPeer peer;
    QVERIFY(peer.open(server.dde.socketPath(server.serviceHandle)));
    // With no descriptor left, the server cannot accept the waiting peer.
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    // dup() returns the lowest free descriptor, so all numbers below it are in use. If it is 9,
    // for example, a limit of 9 allows 0 to 8 and leaves none for accept(). Closing it again frees
    // the number, but the new limit forbids its use.
    const int probe = ::dup(0);
    QVERIFY(probe >= 0);
    ::close(probe);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(probe);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &tight) == 0);
    // Puts the limit back even if a check below returns early; without descriptors the following
    // tests would fail as well.
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
    QTRY_COMPARE_WITH_TIMEOUT(server.count(XType::Error), 1, kWaitMs);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
    QCOMPARE(server.count(XType::Error), 1);
    QVERIFY(server.dde.lastError().contains(QStringLiteral("accept")));
    // The socket recovers once descriptors are free again.
    peer.send("CONNECT QUORAX2 QUORAX2\n");
    // This peer was waiting in the kernel's queue during the failure. It is answered without
    // connecting again, so the server must have gone back to accepting.
    const auto reply = peer.reply(kWaitMs);
    QVERIFY(reply);
    QCOMPARE(reply->code, ReplyCode::Ok);
}

void TestDde::twoInstancesBothServe() {
    TestServer first;
    TestServer second;
    QVERIFY(first.start());
    QTest::qWait(5); // distinct socket times, so the order is known
    QVERIFY(second.start());
    QCOMPARE(listServiceSockets(socketDir(), serviceKey(QStringLiteral("QUORAX2"))).size(), 2);
    DdeClient a;
    DdeClient b;
    QString errA;
    QString errB;
    std::optional<WireReply> pokeA;
    std::optional<WireReply> pokeB;
    bool connectedA = false;
    bool connectedB = false;
    // Both clients stay connected until the checks are done, so the second finds the first server
    // taken and has to move on to the other one.
    QVERIFY(runBeside([&] {
        connectedA = a.connect(QStringLiteral("QUORAX2"), QStringLiteral("QUORAX2"), &errA);
        connectedB = b.connect(QStringLiteral("quorax2"), QStringLiteral("QUORAX2"), &errB);
        pokeA = a.poke(QStringLiteral("RCounter"), "1");
        pokeB = b.poke(QStringLiteral("RCounter"), "2");
    }));
    QVERIFY2(connectedA, qPrintable(errA));
    QVERIFY2(connectedB, qPrintable(errB));
    // Clients try the older socket first. The second client is refused there, as TestServer takes
    // one conversation, and ends up at the younger server.
    QCOMPARE(a.serverPath(), first.dde.socketPath(first.serviceHandle));
    QCOMPARE(b.serverPath(), second.dde.socketPath(second.serviceHandle));
    QCOMPARE(pokeA->code, ReplyCode::Ack);
    QCOMPARE(pokeB->code, ReplyCode::Ack);
    QCOMPARE(first.last(XType::Poke)->data, QByteArray("1"));
    QCOMPARE(second.last(XType::Poke)->data, QByteArray("2"));
    // A third finds both busy.
    DdeClient c;
    QString errC;
    // Starts as true, so the test also fails if the job does not set it.
    bool connectedC = true;
    QVERIFY(runBeside([&] {
        connectedC = c.connect(QStringLiteral("QUORAX2"), QStringLiteral("QUORAX2"), &errC);
    }));
    QVERIFY(!connectedC);
    QVERIFY2(errC.contains(QStringLiteral("2 of 2 refused")), qPrintable(errC));
}

void TestDde::staleSocketsCleaned() {
    QVERIFY(::mkdir(QFile::encodeName(socketDir()).constData(), 0700) == 0);
    // One of a process that cannot exist (above any pid limit), one of a live process that
    // does not listen on it.
    const QString deadPid = socketDir() + QStringLiteral("/quorax2.4194305.0");
    // The parent process is alive, so a check of the process id alone would keep this file. It has
    // to go because nobody listens on it.
    const QString notListening = socketDir() + QStringLiteral("/quorax2.%1.99999").arg(::getppid());
    const QString otherService = socketDir() + QStringLiteral("/other.4194305.3");
    const QString notOurs = socketDir() + QStringLiteral("/notes.txt");
    QVERIFY(makeDeadSocket(deadPid));
    QVERIFY(makeDeadSocket(notListening));
    QVERIFY(makeDeadSocket(otherService));
    QFile note(notOurs);
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.close();
    // Started before the other server, so that one's clean-up meets a live socket of another
    // service and has to leave it alone.
    TestServer live(QStringLiteral("Other"));
    QVERIFY(live.start());
    TestServer server;
    QVERIFY(server.start());
    QVERIFY(!QFileInfo::exists(deadPid));
    QVERIFY(!QFileInfo::exists(notListening));
    QVERIFY(!QFileInfo::exists(otherService));
    QVERIFY(QFileInfo::exists(notOurs));
    QVERIFY(QFileInfo::exists(live.dde.socketPath(live.serviceHandle)));
    // The two live sockets. The text file stays in the folder but does not have the form of a
    // socket name, so it is not listed.
    QCOMPARE(listServiceSockets(socketDir(), QString()).size(), 2);
}

// Another copy cleaning up while this one registers must not take a socket that is bound but
// not yet listening for a leftover: the name appears only once it listens.
void TestDde::socketNamedOnlyOnceListening() {
    QVERIFY(::mkdir(QFile::encodeName(socketDir()).constData(), 0700) == 0);
    // A half-made socket of a process that is gone is a leftover all the same.
    const QString halfMade = socketDir() + QStringLiteral("/quorax2.4194305.0.new");
    QVERIFY(makeDeadSocket(halfMade));
    // Starts at -1, so the later comparison with 0 also proves that the hook ran.
    int visible = -1;
    // The hook runs in the middle of registration and plays the other copy: it looks for sockets
    // and clears leftovers while the new one is not yet listening.
    testing::setAfterBindHook([&] {
        visible = int(listServiceSockets(socketDir(), QString()).size());
        removeStaleSockets(socketDir(), {});
    });
    TestServer server;
    const bool started = server.start();
    // Cleared before the first check that could return, because the hook outlives this function
    // otherwise and refers to its locals.
    testing::setAfterBindHook(nullptr);
    QVERIFY(started);
    QCOMPARE(visible, 0);
    RawPeer peer;
    QVERIFY(peer.open(server.dde.socketPath(server.serviceHandle)));
    peer.send("CONNECT QUORAX2 QUORAX2\n");
    QCOMPARE(peer.reply()->code, ReplyCode::Ok);
    QCOMPARE(modeOf(server.dde.socketPath(server.serviceHandle)), 0600u);
    QVERIFY(!QFileInfo::exists(halfMade));
    // QDir::System makes the listing include sockets. One entry means that neither the old
    // half-made file nor a temporary name of the new socket remains.
    QCOMPARE(QDir(socketDir()).entryList(QDir::System | QDir::NoDotAndDotDot).size(), 1);
}

void TestDde::clientRefusesUnsafeDirectory() {
    TestServer server;
    QVERIFY(server.start());
    // The folder is opened after the server has registered in it, so the refusal must come from
    // the client's own check. The server sees no Connect at all.
    QVERIFY(::chmod(QFile::encodeName(socketDir()).constData(), 0755) == 0);
    DdeClient client;
    QString err;
    bool connected = true;
    QVERIFY(runBeside([&] {
        connected = client.connect(QStringLiteral("QUORAX2"), QStringLiteral("QUORAX2"), &err);
    }));
    QVERIFY(!connected);
    QVERIFY2(err.contains(QStringLiteral("open to other users")), qPrintable(err));
    QCOMPARE(server.count(XType::Connect), 0);
}

void TestDde::clientReportsNoServer() {
    DdeClient client;
    QString err;
    // Called directly on this thread, as there is no server here that would need the event loop.
    QVERIFY(!client.connect(QStringLiteral("QUORAX2"), QStringLiteral("QUORAX2"), &err));
    QVERIFY2(err.startsWith(QStringLiteral("no server offers service \"QUORAX2\"")),
             qPrintable(err));
    QVERIFY(!client.isConnected());
    // A poke without a conversation gives an empty result and an error text, not a reply code.
    QVERIFY(!client.poke(QStringLiteral("RCounter"), "1"));
    QVERIFY(!client.lastError().isEmpty());
}

// A server that stops answering (its thread busy elsewhere) costs the client its time-out, not
// a hang.
void TestDde::clientTimesOut() {
    TestServer server;
    QVERIFY(server.start());
    DdeClient client(300);
    QString err;
    bool connected = false;
    // The connection is made while this thread serves events, so that the time-out below concerns
    // the poke alone.
    QVERIFY(runBeside([&] {
        connected = client.connect(QStringLiteral("QUORAX2"), QStringLiteral("QUORAX2"), &err);
    }));
    QVERIFY2(connected, qPrintable(err));
    std::optional<WireReply> answer;
    QElapsedTimer waited;
    waited.start();
    // This thread serves no events meanwhile.
    std::thread([&] { answer = client.poke(QStringLiteral("RCounter"), "1"); }).join();
    QVERIFY(!answer);
    // The limit is a little below the 300 ms time-out, to allow for timers that round down.
    QVERIFY(waited.elapsed() >= 250);
    QCOMPARE(client.lastError(), QStringLiteral("no reply from the server within 300 ms"));
    // The conversation has to be dropped after a time-out: the late reply could otherwise be taken
    // for the answer to the next request.
    QVERIFY(!client.isConnected());
}

void TestDde::toolExitCodes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("err");
    // The exit code is 0 when all is acknowledged, 1 when the server answered something else or an
    // input line was bad, 2 for a wrong command line and 3 when no conversation came about. Server
    // answers go to standard output and explanations to standard error.
    QTest::newRow("poke") << QStringList{"poke", "RCounter", "0x40"} << QByteArray() << 0
                          << QByteArray("ACK\n") << "";
    // "-5" looks like an option but has to be passed on as the text of the poke.
    QTest::newRow("poke a negative number")
        << QStringList{"--service", "quorax2", "poke", "NCounter", "-5"} << QByteArray() << 0
        << QByteArray("ACK\n") << "";
    QTest::newRow("poke refused by the server") << QStringList{"poke", "Fail", "1"} << QByteArray()
                                                << 1 << QByteArray("FAILED port error\n") << "";
    QTest::newRow("execute") << QStringList{"execute", "[open]"} << QByteArray() << 1
                             << QByteArray("NOTPROCESSED\n") << "";
    QTest::newRow("request") << QStringList{"request", "NCounter"} << QByteArray() << 1
                             << QByteArray("NODATA\n") << "";
    QTest::newRow("no such service")
        << QStringList{"--service", "Nobody", "poke", "RCounter", "1"} << QByteArray() << 3
        << QByteArray() << "no server offers service \"Nobody\"";
    // The service exists but its callback refuses the topic, so the message counts one server
    // tried and one refusal.
    QTest::newRow("wrong topic") << QStringList{"--topic=System", "poke", "RCounter", "1"}
                                 << QByteArray() << 3 << QByteArray() << "1 of 1 refused";
    QTest::newRow("wildcard") << QStringList{"--service", "*", "poke", "RCounter", "1"}
                              << QByteArray() << 3 << QByteArray() << "no server offers";
    QTest::newRow("unknown command") << QStringList{"peek", "RCounter"} << QByteArray() << 2
                                     << QByteArray() << "unknown command";
    QTest::newRow("missing text") << QStringList{"poke", "RCounter"} << QByteArray() << 2
                                  << QByteArray() << "usage";
    // The empty line and the one that starts with "#" produce no output, so the four lines give
    // two replies. The first line also ends in a carriage return.
    QTest::newRow("stdin, all acknowledged")
        << QStringList{} << QByteArray("poke RCounter 0x40\r\n\n# note\npoke StatusShort 9\n") << 0
        << QByteArray("ACK\nACK\n") << "";
    QTest::newRow("stdin, text with blanks")
        << QStringList{} << QByteArray("poke RCounter  1 2 \n") << 0 << QByteArray("ACK\n") << "";
    // The bad third line is reported on standard error and adds nothing to the output. The fourth
    // is still carried out, which gives three replies for four lines and exit code 1.
    QTest::newRow("stdin, one not acknowledged")
        << QStringList{} << QByteArray("poke RCounter 1\nexecute x\nbogus\npoke NCounter 2\n") << 1
        << QByteArray("ACK\nNOTPROCESSED\nACK\n") << "unknown command \"bogus\"";
}

void TestDde::toolExitCodes() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QString, err);
    QVERIFY2(QFileInfo::exists(toolPath()), qPrintable(toolPath()));
    TestServer server;
    // TestServer runs this hook before it reads pokeAnswer, so the answer can be picked here for
    // each item. It is also set back to Ack for other items.
    server.during = [&](const DdeTransaction& t) {
        const bool fail =
            t.type == XType::Poke && server.dde.QueryString(t.hsz2) == QLatin1String("Fail");
        server.pokeAnswer = fail ? DdeReply{DdeReply::Failed, QStringLiteral("port error"), {}}
                                 : DdeReply{DdeReply::Ack, {}, {}};
    };
    QVERIFY(server.start());
    QProcess tool;
    tool.start(toolPath(), args);
    QVERIFY(tool.waitForStarted());
    tool.write(input);
    // The tool reads its commands from standard input when it gets no arguments, and stops at the
    // end of the input. Leaving the channel open would keep it waiting.
    tool.closeWriteChannel();
    // waitForFinished() would block this thread, and the server in it could not answer the tool.
    // This macro runs the event loop between its checks.
    QTRY_VERIFY_WITH_TIMEOUT(tool.state() == QProcess::NotRunning, kWaitMs);
    const QString stderrText = QString::fromLocal8Bit(tool.readAllStandardError());
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() == exitCode, qPrintable(stderrText));
    QCOMPARE(tool.readAllStandardOutput(), out);
    // An empty expected text is contained in any output, so rows with "" check nothing about
    // standard error.
    QVERIFY2(stderrText.contains(err), qPrintable(stderrText));
    // Codes 0 and 1 mean that there was a conversation, and the server has to learn that it ended
    // when the tool exits. With codes 2 and 3 none was opened.
    if (exitCode == 0 || exitCode == 1)
        QTRY_COMPARE_WITH_TIMEOUT(server.conversation, Hconv(0), kWaitMs);
    if (args.contains(QStringLiteral("-5")))
        QCOMPARE(server.last(XType::Poke)->data, QByteArray("-5"));
}

// Creates a QCoreApplication, which gives the tests an event loop without needing a display. The
// moc file is included because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestDde)

#include "test_dde.moc"
