// SPDX-License-Identifier: GPL-3.0-or-later
// The profile routines and the settings record: lookup and write rules, the values Load
// takes from a file, the exact text Save writes, saves that lose nothing on failure, and
// loading from files that are no settings file at all.

#include "settings/ini_document.h"
#include "settings/path_text.h"
#include "settings/profile.h"
#include "settings/safe_save.h"
#include "settings/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace settings;

namespace {

// The test program runs itself with this flag to try a save as an unprivileged user:
// root ignores permission bits, so read-only files cannot be tested as root.
constexpr char kUnprivilegedFlag[] = "--save-as-unprivileged";
// Serves as both user and group number: saveUnprivileged switches to it, and the in-place tests
// give files to it so that the child process owns them.
constexpr uid_t kUnprivilegedId = 65534;
// Exit codes by which the child reports to the test that started it. DropFailedExit is kept apart
// so that a child still running as root is not mistaken for a save that was refused.
enum UnprivilegedExit { SavedExit = 0, FailedExit = 1, DropFailedExit = 3 };

// The exact bytes a save of an untouched SettingsToSave gives in a new file. Section and key order
// matter, as tests compare the whole text, and one test cuts off the first 18 bytes,
// "[QUORAX]\nStatus=0\n", to build its own start.
constexpr QByteArrayView kDefaultFile = "[QUORAX]\n"
                                        "Status=0\n"
                                        "NCounter=3\n"
                                        "ACounter=3\n"
                                        "RCounter=3\n"
                                        "[Prescaler]\n"
                                        "Type=QD5501\n"
                                        "Ratio=64\n"
                                        "[Interface]\n"
                                        "Port=0\n"
                                        "D0=Low\n"
                                        "D1=Low\n"
                                        "D2=Low\n"
                                        "D3=Low\n"
                                        "D4=Low\n"
                                        "D5=Low\n"
                                        "D6=Low\n"
                                        "D7=Low\n";

// Runs in the child process only. It gives up root for good, tries one save of the defaults and
// turns the outcome into an UnprivilegedExit; the error text goes to standard output, where the
// parent picks it up.
int saveUnprivileged(const char* path) {
    // The order is needed: once setuid has given up root, the process may no longer change its
    // groups. The supplementary groups go too, since one of them could still grant access that the
    // test expects to be denied.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 ||
        ::setuid(kUnprivilegedId) != 0)
        return DropFailedExit;
    QString error;
    if (writeSettings(QString::fromLocal8Bit(path), SettingsToSave{}, &error))
        return SavedExit;
    std::fputs(error.toLocal8Bit().constData(), stdout);
    return FailedExit;
}

// A file that cannot be opened gives the same empty result as an empty file, so a comparison with
// empty bytes does not prove that the file exists.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Replaces the file's content. The QFile is closed on return, so the bytes are in the file before
// the caller changes its mode or starts a save.
bool putFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Hidden and system entries are listed as well, so a temporary file with a leading dot, a FIFO or
// a dangling link cannot go unnoticed. Sorting by name lets two listings be compared directly.
QStringList dirEntries(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Gives the permission bits with set-id and sticky bits, without the file type. The result is 0
// when stat fails, which none of the modes expected here equals.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// The seed fixes the sequence, so every run tests the same garbage and a failure can be repeated.
QByteArray randomBytes(qsizetype n, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(gen.bounded(256));
    return out;
}

// A failing QCOMPARE leaves only this helper, not the test that called it. The callers therefore
// use it as their last step, where nothing after it depends on the result.
void verifyDefaults(const SettingsValues& v) {
    QCOMPARE(v.statusWord, 0u);
    QCOMPARE(v.nCounter, 3);
    QCOMPARE(v.aCounter, 3);
    QCOMPARE(v.rCounter, 3);
    QCOMPARE(v.prescalerType, 1);
    QCOMPARE(v.prescalerRatio, 64);
    QCOMPARE(v.portAddress, 0);
    for (int i = 0; i < kLineCount; ++i)
        QCOMPARE(v.lineRole[i], 0);
}

// writeSettings of the defaults with the file-size limit at 32 bytes, standing in for a full
// disk; the limit and SIGXFSZ's handling are put back before it returns.
void writeSettingsOnAFullDisk(const QString& target, bool* ok, QString* error) {
    // Both the limit and the signal handling belong to the whole process, so the old values are
    // kept to be restored once the save is done.
    struct rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit tiny = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old soft limit can be
    // set again without privileges.
    tiny.rlim_cur = 32;
    // By default SIGXFSZ ends the process. With the signal ignored, a write beyond the limit fails
    // with EFBIG instead, and the save gets an error it can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    *ok = writeSettings(target, SettingsToSave{}, error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
}

} // namespace

// Works from the inside out: Profile lookups and writes on bytes in memory, then IniDocument and
// saveSafely alone, then readSettings and writeSettings on real files. Tests that look at folder
// contents, links or modes make a temporary directory of their own; the plain load and save tests
// share one.
class TestSettings : public QObject {
    Q_OBJECT

private:
    // Shared by the plain file tests. Each of them uses its own file name, because files stay here
    // until the test object is destroyed, also from one data row to the next.
    QTemporaryDir tmp;
    QString path(const QString& name) const { return tmp.filePath(name); }

private slots:
    // Qt Test runs this before the other slots and runs none of them if it fails, so path() can
    // rely on the directory.
    void initTestCase() { QVERIFY(tmp.isValid()); }

    // --- profile lookups ---

    void getString_data() {
        // Each row gives a file, a lookup and the text expected from it. The default is a word
        // that appears in no value, so a result shows whether the key was found.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("def");
        QTest::addColumn<int>("bufSize");
        QTest::addColumn<QString>("expected");
        const QString d = QStringLiteral("DEF");
        QTest::newRow("found") << QByteArray("[S]\nK=v\n") << "S"
                               << "K" << d << 80 << "v";
        QTest::newRow("names without case") << QByteArray("[quorax]\nSTATUS=v\n") << "QUORAX"
                                            << "status" << d << 80 << "v";
        QTest::newRow("missing section") << QByteArray("[T]\nK=v\n") << "S"
                                         << "K" << d << 80 << d;
        QTest::newRow("missing key") << QByteArray("[S]\nJ=v\n") << "S"
                                     << "K" << d << 80 << d;
        QTest::newRow("empty file") << QByteArray() << "S"
                                    << "K" << d << 80 << d;
        // A key that is present with nothing after "=" counts as found; the default stands in only
        // for a missing key or section.
        QTest::newRow("empty value is no default") << QByteArray("[S]\nK=\n") << "S"
                                                   << "K" << d << 80 << "";
        // The size counts a place for a closing zero, as for a C buffer: 7 leaves six characters,
        // so "QD55011" comes back as "QD5501".
        QTest::newRow("cut to buffer") << QByteArray("[S]\nK=QD55011\n") << "S"
                                       << "K" << d << 7 << "QD5501";
        // The default passes through the same cut as a value found in the file: eight letters
        // become six.
        QTest::newRow("default cut too") << QByteArray() << "S"
                                         << "K"
                                         << "ABCDEFGH" << 7 << "ABCDEF";
        QTest::newRow("buffer of one") << QByteArray("[S]\nK=v\n") << "S"
                                       << "K" << d << 1 << "";
        QTest::newRow("buffer of zero") << QByteArray("[S]\nK=v\n") << "S"
                                        << "K" << d << 0 << "";
        // Blanks, tabs and the carriage return around name and value are dropped, while the blank
        // inside "v w" is kept.
        QTest::newRow("blanks around") << QByteArray("[S]\n\t K \t=\t v w \r\n") << "S"
                                       << "K" << d << 80 << "v w";
        QTest::newRow("crlf") << QByteArray("[S]\r\nK=v\r\n") << "S"
                              << "K" << d << 80 << "v";
        QTest::newRow("no final line end") << QByteArray("[S]\nK=v") << "S"
                                           << "K" << d << 80 << "v";
        QTest::newRow("comment is no key") << QByteArray("[S]\n;K=c\nK=v\n") << "S"
                                           << "K" << d << 80 << "v";
        // A key above the first header belongs to no section and cannot be reached through the
        // section that follows.
        QTest::newRow("key above sections") << QByteArray("K=top\n[S]\n") << "S"
                                            << "K" << d << 80 << d;
        QTest::newRow("first duplicate key") << QByteArray("[S]\nK=1\nK=2\n") << "S"
                                             << "K" << d << 80 << "1";
        // Sections of the same name are not merged. The search ends in the first [S], and since K
        // is missing there, the default is returned although the second one has it.
        QTest::newRow("first duplicate section") << QByteArray("[S]\nJ=1\n[S]\nK=2\n") << "S"
                                                 << "K" << d << 80 << d;
        // Only the first "=" on the line separates name and value.
        QTest::newRow("equals in value") << QByteArray("[S]\nK=a=b\n") << "S"
                                         << "K" << d << 80 << "a=b";
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[S]\nK=v\n") << "S"
                                         << "K" << d << 80 << "v";
        QTest::newRow("header text after bracket") << QByteArray("[S] ; note\nK=v\n") << "S"
                                                   << "K" << d << 80 << "v";
        QTest::newRow("header blanks") << QByteArray("  [ S ]  \nK=v\n") << "S"
                                       << "K" << d << 80 << "v";
        // Without a closing bracket the line is no header, so K does not belong to any section S.
        QTest::newRow("open bracket only") << QByteArray("[S\nK=v\n") << "S"
                                           << "K" << d << 80 << d;
        // Headers are found where a line starts with "[" after blanks, nowhere else.
        QTest::newRow("brackets inside a value") << QByteArray("[T]\nJ=[S]\nK=t\n[S]\nK=v\n") << "S"
                                                 << "K" << d << 80 << "v";
        // Text before the bracket keeps the line from being a header, so K=t still belongs to [T].
        QTest::newRow("bracket after text on the line") << QByteArray("[T]\nx [S]\nK=t\n") << "S"
                                                        << "K" << d << 80 << d;
        QTest::newRow("header after a stray CR") << QByteArray("\r[S]\nK=v\n") << "S"
                                                 << "K" << d << 80 << "v";
        QTest::newRow("byte-order mark, then blanks")
            << QByteArray("\xEF\xBB\xBF \t[S]\nK=v\n") << "S"
            << "K" << d << 80 << "v";
        // The mark is skipped only at the very start of the file. On a later line it is text
        // before the bracket, so the section does not begin there.
        QTest::newRow("byte-order mark not at the start")
            << QByteArray("[T]\n\xEF\xBB\xBF[S]\nK=v\n") << "S"
            << "K" << d << 80 << d;
        // The name ends at the first closing bracket, so this line opens T, and the [S] behind it
        // is ignored. Otherwise the lookup would return t.
        QTest::newRow("second open bracket on a header line")
            << QByteArray("[T] [S]\nK=t\n[S]\nK=v\n") << "S"
            << "K" << d << 80 << "v";
        QTest::newRow("utf-8") << QByteArray("[S]\nK=Gr\xC3\xBCn\n") << "S"
                               << "K" << d << 80 << QString::fromUtf8("Gr\xC3\xBCn");
        // The bytes C3 BC are a small u with diaeresis and C3 9C the capital one: case is ignored
        // by Unicode rules and not just for ASCII letters.
        QTest::newRow("non-ascii names without case")
            << QByteArray("[Gr\xC3\xBCn]\nK=v\n") << QString::fromUtf8("GR\xC3\x9CN") << "k" << d
            << 80 << "v";
        // U+212A looks like K but is a character of its own outside ASCII; case folding maps it to
        // k, so it finds the key.
        QTest::newRow("kelvin sign folds to k")
            << QByteArray("[S]\nk=v\n") << "S" << QString(QChar(0x212A)) << d << 80 << "v";
        // Inside a value the same three bytes are content and must come back as U+FEFF.
        QTest::newRow("value starting with U+FEFF")
            << QByteArray("[S]\nK=\xEF\xBB\xBFv\n") << "S"
            << "K" << d << 80 << QString(QChar(0xFEFF)) + u'v';
        // INT_MIN is the extreme case: subtracting one for the closing zero would overflow a
        // signed int. A negative size gives an empty text, just like 0.
        QTest::newRow("negative buffer") << QByteArray("[S]\nK=v\n") << "S"
                                         << "K" << d << INT_MIN << "";
        // The emoji takes two UTF-16 units. A size of 4 leaves three units, "ab" and half the
        // pair; the half is dropped too, so that no invalid text comes back.
        QTest::newRow("pair not split") << QByteArray("[S]\nK=ab\xF0\x9F\x98\x80\n") << "S"
                                        << "K" << d << 4 << "ab";
    }
    void getString() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, def);
        QFETCH(int, bufSize);
        QFETCH(QString, expected);
        QCOMPARE(Profile::parse(content).getString(section, key, def, bufSize), expected);
    }

    void getInt_data() {
        QTest::addColumn<QByteArray>("value"); // a null array: no such key
        QTest::addColumn<int>("expected");
        const int def = 7;
        QTest::newRow("decimal") << QByteArray("888") << 888;
        // 0x378 is 3*256 + 7*16 + 8 = 888.
        QTest::newRow("hex") << QByteArray("0x378") << 888;
        QTest::newRow("hex upper") << QByteArray("0X1F") << 31;
        QTest::newRow("zero") << QByteArray("0") << 0;
        // Here a leading zero has no special meaning. Counters differ: loadNumbers expects their
        // 010 to be read as octal 8.
        QTest::newRow("leading zero is decimal") << QByteArray("010") << 10;
        QTest::newRow("blanks") << QByteArray("  42\t") << 42;
        QTest::newRow("largest") << QByteArray("65535") << 65535;
        QTest::newRow("largest hex") << QByteArray("0xffff") << 65535;
        // A number beyond 65535 is refused as a whole. Keeping the low 16 bits would turn 65536
        // into 0, a valid-looking setting that nobody wrote.
        QTest::newRow("above 16 bits") << QByteArray("65536") << def;
        QTest::newRow("above 16 bits hex") << QByteArray("0x10000") << def;
        // Far more digits than an integer type holds: an overflow along the way must not wrap back
        // into the accepted range.
        QTest::newRow("huge") << QByteArray("99999999999999999999999") << def;
        QTest::newRow("empty") << QByteArray("") << def;
        QTest::newRow("word") << QByteArray("abc") << def;
        // getInt wants the entire value to be a number. The more lenient reading that stops at the
        // first other character is getLeadingNumber's task.
        QTest::newRow("trailing text") << QByteArray("12abc") << def;
        QTest::newRow("inner blank") << QByteArray("1 2") << def;
        QTest::newRow("negative") << QByteArray("-5") << def;
        QTest::newRow("plus sign") << QByteArray("+5") << def;
        QTest::newRow("prefix only") << QByteArray("0x") << def;
        QTest::newRow("bad hex digit") << QByteArray("0x1g") << def;
        // These bytes are digits to Unicode, but only ASCII digits count as a number.
        QTest::newRow("non-ascii digits") << QByteArray("\xD9\xA1\xD9\xA2") << def;
        QTest::newRow("missing") << QByteArray() << def;
    }
    void getInt() {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        // The file spells the names in capitals and the lookup in small letters, so each row also
        // relies on names matching without case. The extra key keeps the section non-empty when K
        // is absent.
        QByteArray content("[S]\r\nOther=1\r\n");
        // A null array leaves the key out, while an empty one writes "K=" with no value. Both give
        // the default here, but by different ways.
        if (!value.isNull())
            content += "K=" + value + "\r\n";
        QCOMPARE(Profile::parse(content).getInt(QStringLiteral("s"), QStringLiteral("k"), 7),
                 expected);
    }

    // --- profile writes ---

    void writeString_data() {
        // The after column holds the whole file, so a row fails if any byte besides the intended
        // one changes. Rows marked as refused expect the file back as it was.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file") << QByteArray() << "S"
                                  << "K"
                                  << "v" << QByteArray("[S]\nK=v\n");
        // Only the bytes of the value are exchanged. The indent, the blanks around "=" and those
        // at the line's end stay as the user typed them.
        QTest::newRow("in place, spacing kept")
            << QByteArray("[S]\r\n  k =  old  \r\nX=1\r\n") << "S"
            << "K"
            << "new" << QByteArray("[S]\r\n  k =  new  \r\nX=1\r\n");
        QTest::newRow("empty value replaced") << QByteArray("[S]\nK=\nX=1\n") << "S"
                                              << "K"
                                              << "v" << QByteArray("[S]\nK=v\nX=1\n");
        QTest::newRow("spelling of names kept") << QByteArray("[s]\nk=old\n") << "S"
                                                << "K"
                                                << "v" << QByteArray("[s]\nk=v\n");
        // The new line goes straight after the section's last key, not before the next header. The
        // comment and the blank line stay together below it.
        QTest::newRow("new key after last key")
            << QByteArray("[S]\nA=1\n; note\n\n[T]\nB=2\n") << "S"
            << "K"
            << "v" << QByteArray("[S]\nA=1\nK=v\n; note\n\n[T]\nB=2\n");
        // With no key to follow, the new line goes directly under the header and the blank line
        // stays before the next section.
        QTest::newRow("new key in empty section") << QByteArray("[S]\n\n[T]\n") << "S"
                                                  << "K"
                                                  << "v" << QByteArray("[S]\nK=v\n\n[T]\n");
        // The last line is closed first; otherwise the new header would be joined to it as
        // "B=2[S]" and become part of that value.
        QTest::newRow("new section, no final line end")
            << QByteArray("[T]\nB=2") << "S"
            << "K"
            << "v" << QByteArray("[T]\nB=2\n[S]\nK=v\n");
        QTest::newRow("new key, no final line end") << QByteArray("[S]\nA=1") << "S"
                                                    << "K"
                                                    << "v" << QByteArray("[S]\nA=1\nK=v\n");
        // New lines take the line ends the file already uses, so the result is not a mix of both
        // kinds.
        QTest::newRow("crlf file gets crlf lines")
            << QByteArray("[T]\r\nB=2\r\n") << "S"
            << "K"
            << "v" << QByteArray("[T]\r\nB=2\r\n[S]\r\nK=v\r\n");
        // The write goes to the first [S], the one lookups use. Changing the second would leave
        // the old value in effect.
        QTest::newRow("first duplicate section") << QByteArray("[S]\nK=1\n[S]\nK=2\n") << "S"
                                                 << "K"
                                                 << "v" << QByteArray("[S]\nK=v\n[S]\nK=2\n");
        // Each line-break character becomes a blank, then the ends are trimmed: "a\r\nb\n" turns
        // into "a  b " and is stored as "a  b". Kept as they are, the breaks would split the value
        // into extra lines.
        QTest::newRow("line breaks in value") << QByteArray("[S]\nK=1\n") << "S"
                                              << "K"
                                              << "a\r\nb\n"
                                              << QByteArray("[S]\nK=a  b\n");
        QTest::newRow("blanks around value") << QByteArray("[S]\nK=1\n") << "S"
                                             << "K"
                                             << "  v  " << QByteArray("[S]\nK=v\n");
        // The semicolon is part of the value, not the start of a comment, so the new text equals
        // the old and even the blank at the line's end stays.
        QTest::newRow("same value, same bytes") << QByteArray("[S]\nK = v ;x \n") << "S"
                                                << "K"
                                                << "v ;x" << QByteArray("[S]\nK = v ;x \n");
        QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBF[S]\nK=1\n") << "S"
                                              << "K"
                                              << "v" << QByteArray("\xEF\xBB\xBF[S]\nK=v\n");
        QTest::newRow("U+FEFF value, same bytes")
            << QByteArray("[S]\nK=\xEF\xBB\xBFv\n") << "S"
            << "K" << QString(QChar(0xFEFF)) + u'v' << QByteArray("[S]\nK=\xEF\xBB\xBFv\n");
        QTest::newRow("key above sections untouched") << QByteArray("K=top\n[S]\n") << "S"
                                                      << "K"
                                                      << "v" << QByteArray("K=top\n[S]\nK=v\n");
        // Lines that are neither header, key nor comment are carried over byte for byte, including
        // bytes that are not valid UTF-8.
        QTest::newRow("garbage lines untouched")
            << QByteArray("[S]\n\x01\x02 junk\nK=1\n\xFF\xFE\n") << "S"
            << "K"
            << "v" << QByteArray("[S]\n\x01\x02 junk\nK=v\n\xFF\xFE\n");
        // "[S" opens no section, so K=1 is not the key meant here and a proper [S] is added at the
        // end.
        QTest::newRow("open bracket is no header") << QByteArray("[S\nK=1\n") << "S"
                                                   << "K"
                                                   << "v" << QByteArray("[S\nK=1\n[S]\nK=v\n");
        QTest::newRow("refused: empty key") << QByteArray("[S]\n") << "S"
                                            << ""
                                            << "v" << QByteArray("[S]\n");
        // Names that could not be read back are refused. "K=x" would be split at its "=" and come
        // back as key K with a changed value.
        QTest::newRow("refused: equals in key") << QByteArray("[S]\n") << "S"
                                                << "K=x"
                                                << "v" << QByteArray("[S]\n");
        // A line starting with ";" is a comment, so the key would be lost as soon as it was
        // written.
        QTest::newRow("refused: comment key") << QByteArray("[S]\n") << "S"
                                              << ";K"
                                              << "v" << QByteArray("[S]\n");
        QTest::newRow("refused: bracket in section") << QByteArray("[S]\n") << "S]x"
                                                     << "K"
                                                     << "v" << QByteArray("[S]\n");
        // The break would end the header line early and put the rest of the name on a line of its
        // own.
        QTest::newRow("refused: line break in section") << QByteArray("[S]\n") << "S\nK"
                                                        << "K"
                                                        << "v" << QByteArray("[S]\n");
        // Blanks around a key are dropped on reading, so the name " K" would never match what was
        // written.
        QTest::newRow("refused: blank around key") << QByteArray("[S]\n") << "S"
                                                   << " K"
                                                   << "v" << QByteArray("[S]\n");
    }
    void writeString() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        Profile p = Profile::parse(before);
        p.writeString(section, key, value);
        QCOMPARE(p.bytes(), after);
        // Rows with equal bytes include the refused writes, for which there is nothing to read
        // back. normalizedValue gives the form in which a value is stored, without line breaks and
        // outer blanks.
        if (before != after) // what was written reads back
            QCOMPARE(p.getString(section, key, QString(), 80), Profile::normalizedValue(value));
    }

    // Many writes in one pass give exactly the bytes of the same writes one by one.
    void writeStringsMatchesSingleWrites_data() {
        // The starting files are those where the places for several writes come close together: no
        // final line end, a value that is empty at the last byte, a section that occurs twice, and
        // a header with no keys.
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no line end at all") << QByteArray("[quorax]");
        QTest::newRow("last line without its end")
            << QByteArray("[Interface]\nPort=0x3bc\n[QUORAX]\nStatus=0x1");
        QTest::newRow("empty value at the very end") << QByteArray("[QUORAX]\nStatus=");
        QTest::newRow("CRLF, odd case, comments")
            << QByteArray("\xEF\xBB\xBF; top\r\n[QuoRax]\r\nstatus = 0x20 \r\n\r\n; c\r\n"
                          "[other]\r\nk=v\r\n");
        QTest::newRow("twice the same section")
            << QByteArray("[Prescaler]\nType=QD5501\n[PRESCALER]\nRatio=32\n\n[Tail]\n");
        QTest::newRow("header without keys, then others")
            << QByteArray("[Interface]\n\n[Rack 1]\nchannel=1\n");
    }
    void writeStringsMatchesSingleWrites() {
        QFETCH(QByteArray, before);
        std::vector<Profile::Write> writes;
        SettingsToSave s;
        // The status gets a hexadecimal text, and the counter text carries a note. That text is 14
        // characters long, within the 15 that are kept, so it passes through uncut.
        s.statusWord = 0x2010;
        s.nCounterText = QStringLiteral("0x10 ; sixteen");
        Profile all = Profile::parse(before);
        applySettings(all, s);
        Profile scratch;
        applySettings(scratch, s); // the same list, to replay one by one
        // Writes that meet each other: a key twice, a new section and a later key in it, names
        // in another case, an invalid name between them.
        const std::vector<Profile::Write> extra = {
            {QStringLiteral("QUORAX"), QStringLiteral("Status"), QStringLiteral("0x1")},
            {QStringLiteral("New"), QStringLiteral("a"), QStringLiteral("1")},
            {QStringLiteral("quorax"), QStringLiteral("NOTE"), QStringLiteral("x")},
            {QStringLiteral("bad]"), QStringLiteral("k"), QStringLiteral("v")},
            {QStringLiteral("NEW"), QStringLiteral("b"), QStringLiteral("2")},
            {QStringLiteral("new"), QStringLiteral("A"), QStringLiteral(" 3 ")},
            {QStringLiteral("quorax"), QStringLiteral("note"), QStringLiteral("y\nz")},
        };
        // A second batch on the same profile: it has to find the keys and sections that
        // applySettings added just before, though none of them was in the parsed bytes.
        all.writeStrings(extra);

        // Replays the same writes singly. The order must follow that of applySettings, since
        // missing keys and sections are added in the order they are written; another order would
        // give the same values but different bytes.
        Profile one = Profile::parse(before);
        const QStringList keys = {"Status", "NCounter", "ACounter", "RCounter"};
        for (const QString& k : keys)
            one.writeString(QStringLiteral("QUORAX"), k,
                            scratch.getString(QStringLiteral("QUORAX"), k, QString(), 80));
        for (const QString& k : {QStringLiteral("Type"), QStringLiteral("Ratio")})
            one.writeString(QStringLiteral("Prescaler"), k,
                            scratch.getString(QStringLiteral("Prescaler"), k, QString(), 80));
        one.writeString(
            QStringLiteral("Interface"), QStringLiteral("Port"),
            scratch.getString(QStringLiteral("Interface"), QStringLiteral("Port"), QString(), 80));
        for (int i = 0; i < kLineCount; ++i)
            one.writeString(
                QStringLiteral("Interface"), lineKey(i),
                scratch.getString(QStringLiteral("Interface"), lineKey(i), QString(), 80));
        for (const Profile::Write& w : extra)
            one.writeString(w.section, w.key, w.value);

        // Compares whole files, so order, line ends and spacing must agree as well as the values.
        QCOMPARE(all.bytes(), one.bytes());
        // Saved again with the same values (each at its old length, patched where it stands),
        // the bytes stay and every value still reads back.
        Profile again = Profile::parse(all.bytes());
        (void)again.getString(QStringLiteral("QUORAX"), QStringLiteral("Status"), QString(), 80);
        // The lookup just above makes sure that these writes meet a profile that has already
        // answered a query; whatever it prepared for that must still be right after them.
        applySettings(again, s);
        again.writeStrings(extra);
        QCOMPARE(again.bytes(), all.bytes());
        // The value was written as "y\nz"; the line break was stored as a blank.
        QCOMPARE(again.getString(QStringLiteral("quorax"), QStringLiteral("note"), QString(), 80),
                 QStringLiteral("y z"));
        // "a" was first written as 1 and then as " 3 " under the name A: the later write wins, and
        // its outer blanks are gone.
        QCOMPARE(all.getString(QStringLiteral("new"), QStringLiteral("a"), QString(), 80),
                 QStringLiteral("3"));
        // The extra list sets Status to 0x1 after applySettings had written 0x2010, so the last
        // write must show.
        QCOMPARE(all.getNumber(QStringLiteral("QUORAX"), QStringLiteral("Status")), 1u);
        // Lookups before the bytes are put together see what a fresh read of them sees.
        const Profile fresh = Profile::parse(all.bytes());
        QCOMPARE(all.sections(), fresh.sections());
        // The name "missing" is added to the sections and, further in, to the keys, so that both
        // profiles are also compared on names they do not have.
        for (const QString& section : fresh.sections() + QStringList{"missing"}) {
            QCOMPARE(all.hasSection(section), fresh.hasSection(section));
            QCOMPARE(all.keys(section), fresh.keys(section));
            for (const QString& key : fresh.keys(section) + QStringList{"missing"}) {
                QCOMPARE(all.hasKey(section, key), fresh.hasKey(section, key));
                QCOMPARE(all.getString(section, key, "DEF", 80),
                         fresh.getString(section, key, "DEF", 80));
                QCOMPARE(all.getLeadingNumber(section, key), fresh.getLeadingNumber(section, key));
            }
        }
    }

    // A profile that is only read may be read from several threads at once, like any value:
    // lookups in a large section, made together, all find its last key.
    void concurrentLookupsOnOneProfile() {
        constexpr int kThreads = 8;
        // The section is made large so that a lookup takes long enough for the threads to overlap.
        constexpr int kKeys = 20000;
        QByteArray content("[S]\n");
        for (int i = 0; i < kKeys; ++i)
            content += "k" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
        for (int round = 0; round < 20; ++round) {
            // Each round parses again, so the threads make the very first lookups on a new
            // profile. If a lookup prepared anything inside the shared object, this is when the
            // threads would collide.
            const Profile p = Profile::parse(content);
            std::atomic<int> waiting{kThreads};
            std::atomic<int> found{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&] {
                    // Start gate: each thread counts itself down from eight and spins until the
                    // count reaches 0. Without it, the first thread could be finished before the
                    // last one had started.
                    waiting.fetch_sub(1);
                    while (waiting.load() > 0) {
                    }
                    // k19999 is the last of the 20000 keys, so an index that was only partly built
                    // would miss it.
                    if (p.getString(QStringLiteral("S"), QStringLiteral("k19999"), QString(), 80) ==
                        QStringLiteral("19999"))
                        found.fetch_add(1);
                });
            for (std::thread& t : threads)
                t.join();
            // The threads only count their hits; the check is made here, after all of them have
            // been joined.
            QCOMPARE(found.load(), kThreads);
        }
    }

    // --- the document and the safe save on their own ---

    // The pieces a save writes are exactly the bytes, whatever the writes did.
    void piecesJoinToBytes_data() { writeString_data(); }
    // Uses the rows of writeString, but on IniDocument itself, so the pieces are joined after
    // in-place changes, added lines and refused writes alike.
    void piecesJoinToBytes() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        IniDocument doc(before);
        doc.write(section, key, value);
        // A second write always adds a section, so there is a change to put together even in the
        // rows whose own write is refused.
        doc.write(QStringLiteral("Added"), QStringLiteral("k"), QStringLiteral("v"));
        QByteArray joined;
        for (QByteArrayView piece : doc.pieces())
            joined.append(piece);
        QCOMPARE(joined, doc.bytes());
        // Only the start is compared, because the [Added] section follows the text the row
        // expects.
        QVERIFY2(doc.bytes().startsWith(after), doc.bytes().constData());
        QCOMPARE(doc.value(QStringLiteral("added"), QStringLiteral("K")), QStringLiteral("v"));
    }

    // A copy is a value of its own: writes to it leave the original as it was, and a copy
    // taken after writes carries them.
    void copiesAreIndependent() {
        const QByteArray bytes("[S]\nK=1\n[T]\nJ=2\n");
        Profile original = Profile::parse(bytes);
        Profile copy = original;
        // The two writes differ in kind: one replaces an existing value, the other adds a section.
        // Neither may show up in the original.
        copy.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("changed"));
        copy.writeString(QStringLiteral("New"), QStringLiteral("A"), QStringLiteral("3"));
        QCOMPARE(original.bytes(), bytes);
        QCOMPARE(original.getString(QStringLiteral("S"), QStringLiteral("K"), QString(), 80),
                 QStringLiteral("1"));
        QVERIFY(!original.hasSection(QStringLiteral("New")));

        // Taken after the writes but before the move. Later changes to the moved profile must not
        // reach this copy, even if the two share memory inside.
        const Profile later = copy;
        Profile moved = std::move(copy);
        moved.writeString(QStringLiteral("T"), QStringLiteral("J"), QStringLiteral("moved"));
        QCOMPARE(later.bytes(), QByteArray("[S]\nK=changed\n[T]\nJ=2\n[New]\nA=3\n"));
        QCOMPARE(later.getString(QStringLiteral("new"), QStringLiteral("a"), QString(), 80),
                 QStringLiteral("3"));
        QCOMPARE(moved.bytes(), QByteArray("[S]\nK=changed\n[T]\nJ=moved\n[New]\nA=3\n"));
    }

    // A save by rename gives the target the pieces' bytes as a new file and leaves nothing
    // beside it; the file's mode is kept.
    void safeSaveReplacesByRename() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("s.ini"));
        QVERIFY(putFile(target, "old content\n"));
        // 0640 is unlikely to be what a newly created file gets by itself, so finding it
        // afterwards shows that the mode was carried over.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &before), 0);

        const QByteArray a("[A]\n");
        const QByteArray b("k=v\n");
        QString error;
        QVERIFY2(saveSafely(target, std::vector<QByteArrayView>{a, b}, &error), qPrintable(error));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &after), 0);
        QCOMPARE(fileBytes(target), a + b);
        // A different inode number proves that a new file took the name. Both files existed at the
        // same time before the rename, so the old number could not have been reused.
        QVERIFY(after.st_ino != before.st_ino);
        QCOMPARE(modeOf(target), mode_t(0640));
        QCOMPARE(dirEntries(dir.path()), QStringList{QStringLiteral("s.ini")});

        // An empty view is valid content: the save must leave an empty file, not skip the write or
        // refuse it.
        QVERIFY2(saveSafely(target, QByteArrayView(), &error), qPrintable(error));
        QCOMPARE(fileBytes(target), QByteArray());
    }

    // --- Load: values from the file ---

    void loadType_data() {
        // Only the sixth character counts: "1" gives type 1, anything else or nothing gives 2. The
        // name as a whole is never compared.
        QTest::addColumn<QByteArray>("type"); // null: no "Type" key
        QTest::addColumn<int>("expected");
        QTest::newRow("QD5501") << QByteArray("QD5501") << 1;
        QTest::newRow("QD5502") << QByteArray("QD5502") << 2;
        QTest::newRow("sixth char decides") << QByteArray("xyzuv1") << 1;
        QTest::newRow("lower case") << QByteArray("qd5501") << 1;
        QTest::newRow("longer, judged by six") << QByteArray("QD5501X") << 1;
        QTest::newRow("seventh char ignored") << QByteArray("QD55021") << 2;
        // The text ends in 1, but that is the fifth character. With no sixth one the type is 2.
        QTest::newRow("five chars") << QByteArray("QD551") << 2;
        QTest::newRow("empty") << QByteArray("") << 2;
        // A missing key is replaced by a default that gives type 1, unlike a key that is present
        // but empty, which gives 2.
        QTest::newRow("missing") << QByteArray() << 1;
    }
    void loadType() {
        QFETCH(QByteArray, type);
        QFETCH(int, expected);
        QByteArray content("[Prescaler]\n");
        if (!type.isNull())
            content += "Type=" + type + "\n";
        QCOMPARE(readSettings(Profile::parse(content)).prescalerType, expected);
    }

    void loadRoleLetters_data() {
        // The first letter alone chooses the role, in either case: L, H, D, C, E, R and Z stand
        // for 0 to 6. Other content gives kRoleUnchanged.
        QTest::addColumn<QByteArray>("value"); // null: no "D4" key
        QTest::addColumn<int>("expected");
        QTest::newRow("Low") << QByteArray("Low") << 0;
        QTest::newRow("HIGH") << QByteArray("HIGH") << 1;
        QTest::newRow("data") << QByteArray("data") << 2;
        QTest::newRow("c") << QByteArray("c") << 3;
        QTest::newRow("Clock") << QByteArray("Clock") << 3;
        QTest::newRow("Enable") << QByteArray("Enable") << 4;
        QTest::newRow("ratio") << QByteArray("ratio") << 5;
        QTest::newRow("zebra") << QByteArray("zebra") << 6;
        QTest::newRow("Z") << QByteArray("Z") << 6;
        QTest::newRow("unknown letter") << QByteArray("xyz") << kRoleUnchanged;
        QTest::newRow("digit") << QByteArray("2") << kRoleUnchanged;
        // These two bytes are one letter outside ASCII. It must match none of the seven letters,
        // whatever case conversion makes of it.
        QTest::newRow("non-ascii") << QByteArray("\xC3\x9F") << kRoleUnchanged;
        QTest::newRow("empty") << QByteArray("") << kRoleUnchanged;
        // A missing key reads as Low, code 0, whereas a key with unknown or empty text gives
        // kRoleUnchanged.
        QTest::newRow("missing") << QByteArray() << 0;
    }
    void loadRoleLetters() {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        // D3 has a role of its own and D5 is left out, so the checks on both neighbours show that
        // D4's value does not spill over to another line.
        QByteArray content("[Interface]\nD3=Data\n");
        if (!value.isNull())
            content += "D4=" + value + "\n";
        const SettingsValues v = readSettings(Profile::parse(content));
        QCOMPARE(v.lineRole[4], expected);
        QCOMPARE(v.lineRole[3], 2);
        QCOMPARE(v.lineRole[5], 0);
    }

    void loadNumbers_data() {
        // Each row sets at most one number; the other columns hold the defaults 0, 3, 64 and 0, so
        // a value that ends up in the wrong field is caught.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<uint>("status");
        QTest::addColumn<int>("nCounter");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<int>("port");
        QTest::newRow("port hex") << QByteArray("[Interface]\nPort=0x378\n") << 0u << 3 << 64
                                  << 888;
        QTest::newRow("port decimal")
            << QByteArray("[Interface]\nPort=888\n") << 0u << 3 << 64 << 888;
        QTest::newRow("status 0x2000")
            << QByteArray("[QUORAX]\nStatus=0x2000\n") << 0x2000u << 3 << 64 << 0;
        QTest::newRow("status foreign bits")
            << QByteArray("[QUORAX]\nStatus=0xc123\n") << 0xC123u << 3 << 64 << 0;
        // The status keeps its low 16 bits: 0x12345 becomes 0x2345. Counters, ratio and port treat
        // a number that is too large differently and fall back to their defaults.
        QTest::newRow("status upper bits cleared")
            << QByteArray("[QUORAX]\nStatus=0x12345\n") << 0x2345u << 3 << 64 << 0;
        QTest::newRow("status not a number")
            << QByteArray("[QUORAX]\nStatus=on\n") << 0u << 3 << 64 << 0;
        QTest::newRow("counter typed 0x10")
            << QByteArray("[QUORAX]\nNCounter=0x10\n") << 0u << 16 << 64 << 0;
        // Falls back to 3; cutting 70000 to 16 bits would have given 4464.
        QTest::newRow("counter above 16 bits")
            << QByteArray("[QUORAX]\nNCounter=70000\n") << 0u << 3 << 64 << 0;
        QTest::newRow("counter negative")
            << QByteArray("[QUORAX]\nNCounter=-2\n") << 0u << 3 << 64 << 0;
        // Counters read as the panel sends their text: C's rules on at most 15 characters.
        QTest::newRow("counter leading zero is octal")
            << QByteArray("[QUORAX]\nNCounter=010\n") << 0u << 8 << 64 << 0;
        // Reading stops at the first character that does not fit, so 12 is taken from "12abc".
        QTest::newRow("counter text after the number")
            << QByteArray("[QUORAX]\nNCounter=12abc\n") << 0u << 12 << 64 << 0;
        QTest::newRow("counter plus sign")
            << QByteArray("[QUORAX]\nNCounter=+5\n") << 0u << 5 << 64 << 0;
        // The first 15 characters are all zeros, so the 1234 behind them is cut off and the
        // counter is 0. That is a valid reading, not the default 3.
        QTest::newRow("counter beyond 15 characters")
            << QByteArray("[QUORAX]\nNCounter=0000000000000001234\n") << 0u << 0 << 64 << 0;
        QTest::newRow("counter no number")
            << QByteArray("[QUORAX]\nNCounter=x12\n") << 0u << 3 << 64 << 0;
        // The other numbers: their leading number, whatever follows it.
        QTest::newRow("port with a comment")
            << QByteArray("[Interface]\nPort=0x378 ; LPT1\n") << 0u << 3 << 64 << 888;
        // Read as octal, the number would end before the first 8 and give 0. As decimal it is 888,
        // and the x behind it is ignored.
        QTest::newRow("port leading zero stays decimal")
            << QByteArray("[Interface]\nPort=0888x\n") << 0u << 3 << 64 << 888;
        QTest::newRow("status with text after it")
            << QByteArray("[QUORAX]\nStatus=0x2000 (lock on)\n") << 0x2000u << 3 << 64 << 0;
        // The number ends at the slash, so the ratio is 128.
        QTest::newRow("ratio with text after it")
            << QByteArray("[Prescaler]\nRatio=128/129\n") << 0u << 3 << 128 << 0;
        // A sign is accepted for counters only. Here the text does not begin with a number, so the
        // default 0 applies.
        QTest::newRow("port sign is no number")
            << QByteArray("[Interface]\nPort=-888\n") << 0u << 3 << 64 << 0;
        QTest::newRow("ratio 32") << QByteArray("[Prescaler]\nRatio=32\n") << 0u << 3 << 32 << 0;
        // 40000 fits 16 bits without a sign but exceeds 32767, the limit for the ratio, so the
        // default 64 is used.
        QTest::newRow("ratio above 16-bit signed")
            << QByteArray("[Prescaler]\nRatio=40000\n") << 0u << 3 << 64 << 0;
        // Cutting to 16 bits would give 0x378, a plausible port address that the file never named;
        // the default 0 is used instead.
        QTest::newRow("port above 16 bits")
            << QByteArray("[Interface]\nPort=0x10378\n") << 0u << 3 << 64 << 0;
    }
    void loadNumbers() {
        QFETCH(QByteArray, content);
        QFETCH(uint, status);
        QFETCH(int, nCounter);
        QFETCH(int, ratio);
        QFETCH(int, port);
        const SettingsValues v = readSettings(Profile::parse(content));
        QCOMPARE(v.statusWord, status);
        QCOMPARE(v.nCounter, nCounter);
        QCOMPARE(v.prescalerRatio, ratio);
        QCOMPARE(v.portAddress, port);
    }

    void fileWithoutSettingsLoadsDefaults_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        // The Status line looks right but stands above any header, so it must not be read.
        QTest::newRow("text") << QByteArray("Dear diary,\nStatus=0x2000\nno sections here.\n");
        // Port=888 is in a foreign section and must not be taken for the one under [Interface].
        QTest::newRow("other ini") << QByteArray("[Desktop Entry]\nName=x\nPort=888\n");
        QTest::newRow("garbage") << randomBytes(64 * 1024, 7);
        QTest::newRow("nul bytes") << QByteArray(4096, '\0');
    }
    void fileWithoutSettingsLoadsDefaults() {
        QFETCH(QByteArray, content);
        const QString file = path(QStringLiteral("nosettings.txt"));
        QVERIFY(putFile(file, content));
        verifyDefaults(readSettings(file));
    }

    void missingFileLoadsDefaults() {
        // The folder is missing along with the file. This counts as Missing, and the settings are
        // still complete, filled with defaults.
        const QString file = path(QStringLiteral("absent/none.ini"));
        QCOMPARE(Profile::read(file).state(), Profile::ReadState::Missing);
        verifyDefaults(readSettings(file));
    }

    // --- Save as: the text written ---

    void saveNewFileGivesDefaultLayout() {
        // No other test writes this name, so the save starts from nothing and its whole text can
        // be compared with kDefaultFile.
        const QString file = path(QStringLiteral("fresh.ini"));
        QString error;
        QVERIFY2(writeSettings(file, SettingsToSave{}, &error), qPrintable(error));
        QCOMPARE(fileBytes(file), kDefaultFile.toByteArray());
        verifyDefaults(readSettings(file));
    }

    void saveFormats_data() {
        QTest::addColumn<uint>("status");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QByteArray>("portLine");
        // Zero is written as a plain 0, without the 0x that other values get. The line ends in the
        // expected text make sure that the entire line matches and not just its beginning.
        QTest::newRow("zeros") << 0u << 0 << QByteArray("\nStatus=0\n") << QByteArray("\nPort=0\n");
        QTest::newRow("0x2000, 888")
            << 0x2000u << 888 << QByteArray("\nStatus=0x2000\n") << QByteArray("\nPort=0x378\n");
        // The digits are in small letters: 0xc123 and 0xffff. Both are 16-bit values, which a load
        // gives back unchanged.
        QTest::newRow("foreign bits") << 0xC123u << 0xFFFF << QByteArray("\nStatus=0xc123\n")
                                      << QByteArray("\nPort=0xffff\n");
    }
    void saveFormats() {
        QFETCH(uint, status);
        QFETCH(int, port);
        QFETCH(QByteArray, statusLine);
        QFETCH(QByteArray, portLine);
        // The file stays from row to row, so the later rows also replace the values that an
        // earlier one saved.
        const QString file = path(QStringLiteral("formats.ini"));
        SettingsToSave s;
        s.statusWord = status;
        s.portAddress = static_cast<uint16_t>(port);
        QString error;
        QVERIFY2(writeSettings(file, s, &error), qPrintable(error));
        const QByteArray bytes = fileBytes(file);
        QVERIFY2(bytes.contains(statusLine), bytes.constData());
        QVERIFY2(bytes.contains(portLine), bytes.constData());
        const SettingsValues v = readSettings(file);
        QCOMPARE(v.statusWord, status);
        QCOMPARE(v.portAddress, port);
    }

    void saveCounters_data() {
        // The text column is what was typed, the line column is what the file must hold, and the
        // last one is what a load makes of that line.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("loaded");
        QTest::newRow("typed 0x10") << "0x10" << QByteArray("\nACounter=0x10\n") << 16;
        // Exactly 15 characters, so nothing is cut. The leading zero makes it octal: 042 is 4*8 +
        // 2 = 34.
        QTest::newRow("15 kept whole, read as octal as sent")
            << "000000000000042" << QByteArray("\nACounter=000000000000042\n") << 042;
        // The 15 characters that remain are still far more than 65535, so the load returns the
        // default 3.
        QTest::newRow("cut to 15")
            << "1234567890123456789" << QByteArray("\nACounter=123456789012345\n") << 3;
        QTest::newRow("text after the number kept as typed")
            << "12 apples" << QByteArray("\nACounter=12 apples\n") << 12;
        // A save does not judge the text. It is only on loading that "apples" turns out to be no
        // number and the default 3 is used.
        QTest::newRow("not a number kept as typed")
            << "apples" << QByteArray("\nACounter=apples\n") << 3;
    }
    void saveCounters() {
        QFETCH(QString, text);
        QFETCH(QByteArray, line);
        QFETCH(int, loaded);
        const QString file = path(QStringLiteral("counters.ini"));
        // Each row starts without a file, so the line found can only come from this save.
        QFile::remove(file);
        SettingsToSave s;
        s.aCounterText = text;
        QString error;
        QVERIFY2(writeSettings(file, s, &error), qPrintable(error));
        const QByteArray bytes = fileBytes(file);
        QVERIFY2(bytes.contains(line), bytes.constData());
        QCOMPARE(readSettings(file).aCounter, loaded);
    }

    void saveRolesAndTypeRoundTrip() {
        const QString file = path(QStringLiteral("roles.ini"));
        SettingsToSave s;
        // The first seven lines cover each role once and the eighth repeats High: two lines may
        // have the same role.
        const char* names[kLineCount] = {"Low",    "High",  "Data",   "Clock",
                                         "Enable", "Ratio", "ZRatio", "High"};
        for (int i = 0; i < kLineCount; ++i)
            s.lineRoleName[i] = QString::fromLatin1(names[i]);
        s.prescalerType = 2;
        s.prescalerRatio = 128;
        QString error;
        QVERIFY2(writeSettings(file, s, &error), qPrintable(error));
        const QByteArray bytes = fileBytes(file);
        QVERIFY(bytes.contains("\nType=QD5502\nRatio=128\n"));
        QVERIFY(bytes.contains("\nD6=ZRatio\nD7=High\n"));
        const SettingsValues v = readSettings(file);
        QCOMPARE(v.prescalerType, 2);
        QCOMPARE(v.prescalerRatio, 128);
        // The codes in the order of the names above: Low is 0 through ZRatio as 6, and the
        // repeated High is 1 again.
        const int codes[kLineCount] = {0, 1, 2, 3, 4, 5, 6, 1};
        for (int i = 0; i < kLineCount; ++i)
            QCOMPARE(v.lineRole[i], codes[i]);
    }

    void saveOverFileWithOtherSections() {
        const QString file = path(QStringLiteral("shared.ini"));
        // A file shared with other programs: a Status key in a foreign section, names in small
        // letters, a key the settings do not know, two counters and two whole sections missing,
        // and CRLF line ends throughout.
        QVERIFY(putFile(file, "; bench set-up\r\n"
                              "[Other]\r\n"
                              "Status=keep\r\n"
                              "\r\n"
                              "[quorax]\r\n"
                              "status = 0x5   \r\n"
                              "Comment=mine\r\n"
                              "NCounter=7\r\n"
                              "\r\n"
                              "[Notes]\r\n"
                              "text=a=b\r\n"));
        SettingsToSave s;
        s.statusWord = 0x2000;
        s.nCounterText = QStringLiteral("10");
        s.aCounterText = QStringLiteral("2");
        s.rCounterText = QStringLiteral("0x10");
        s.prescalerType = 2;
        s.prescalerRatio = 128;
        s.portAddress = 0x378;
        s.lineRoleName[2] = QStringLiteral("Data");
        QString error;
        QVERIFY2(writeSettings(file, s, &error), qPrintable(error));
        // Existing values change where they stand, with the blanks after 0x2000 kept. The two
        // missing counters go after NCounter, the section's last key, and the missing sections go
        // to the end of the file, all with CRLF.
        QCOMPARE(fileBytes(file), QByteArray("; bench set-up\r\n"
                                             "[Other]\r\n"
                                             "Status=keep\r\n"
                                             "\r\n"
                                             "[quorax]\r\n"
                                             "status = 0x2000   \r\n"
                                             "Comment=mine\r\n"
                                             "NCounter=10\r\n"
                                             "ACounter=2\r\n"
                                             "RCounter=0x10\r\n"
                                             "\r\n"
                                             "[Notes]\r\n"
                                             "text=a=b\r\n"
                                             "[Prescaler]\r\n"
                                             "Type=QD5502\r\n"
                                             "Ratio=128\r\n"
                                             "[Interface]\r\n"
                                             "Port=0x378\r\n"
                                             "D0=Low\r\n"
                                             "D1=Low\r\n"
                                             "D2=Data\r\n"
                                             "D3=Low\r\n"
                                             "D4=Low\r\n"
                                             "D5=Low\r\n"
                                             "D6=Low\r\n"
                                             "D7=Low\r\n"));
        const SettingsValues v = readSettings(file);
        QCOMPARE(v.statusWord, 0x2000u);
        QCOMPARE(v.rCounter, 16);
        QCOMPARE(v.portAddress, 888);
    }

    // --- Save as: nothing lost ---

    void saveFailureKeepsTarget_data() {
        QTest::addColumn<QString>("kind");
        // Holds one or more parts separated by "|", each of which must occur in the message. This
        // leaves out the temporary folder's path, which differs on every run.
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such directory") << "missing-dir"
                                           << "No such file or directory";
        // The folder is to blame, and the message says so.
        QTest::newRow("parent is a file") << "parent-file"
                                          << "in the folder|plain\" (Not a directory)";
        QTest::newRow("target is a directory") << "directory"
                                               << "not a regular file";
        // Opening a FIFO for reading without a writer would normally block, so it has to be
        // recognised before the save waits on it.
        QTest::newRow("target is a fifo") << "fifo"
                                          << "not a regular file";
        QTest::newRow("target too large") << "too-large"
                                          << "larger than";
        QTest::newRow("link loop") << "link-loop"
                                   << "Too many levels of symbolic links";
        // A C function takes the name only up to the NUL, so the save would otherwise go to s.ini,
        // a file the caller did not name.
        QTest::newRow("NUL in the name") << "nul-name"
                                         << "not a usable file name";
    }
    void saveFailureKeepsTarget() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString target = dir.filePath(QStringLiteral("s.ini"));
        QByteArray old;
        if (kind == u"missing-dir") {
            target = dir.filePath(QStringLiteral("nodir/s.ini"));
        } else if (kind == u"parent-file") {
            QVERIFY(putFile(dir.filePath(QStringLiteral("plain")), "x"));
            target = dir.filePath(QStringLiteral("plain/s.ini"));
        } else if (kind == u"directory") {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("s.ini")));
        } else if (kind == u"fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
        } else if (kind == u"too-large") {
            // The section header and the line end come on top of kMaxFileSize bytes, so the file
            // exceeds the cap by nine bytes.
            old = QByteArray("[Notes]\n") + QByteArray(Profile::kMaxFileSize, 'n') + "\n";
            QVERIFY(putFile(target, old));
        } else if (kind == u"nul-name") {
            target += QChar(u'\0') + QStringLiteral("x");
        } else if (kind == u"link-loop") {
            // The two links point at each other, s.ini to b and b to s.ini, so following them
            // never reaches a file.
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("b")), target));
            QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("b"))));
        }
        const QStringList entriesBefore = dirEntries(dir.path());

        QString error;
        QVERIFY(!writeSettings(target, SettingsToSave{}, &error));
        QVERIFY2(error.contains(target), qPrintable(error));
        for (const QString& part : reason.split(u'|'))
            QVERIFY2(error.contains(part), qPrintable(error));
        QCOMPARE(dirEntries(dir.path()), entriesBefore); // nothing created, nothing left over
        // Only the row with the large file has old content to compare; in the others the folder
        // listing shows that nothing changed.
        if (!old.isNull())
            QCOMPARE(fileBytes(target), old);
    }

    void saveRefusedByPermissions_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only file") << "ro-file"
                                        << "Permission denied";
        QTest::newRow("new file in a read-only directory") << "ro-dir-new"
                                                           << "Permission denied";
        // Saving keeps the lines it does not know, so it must read the old file first. Being
        // allowed to write is not enough: going ahead would lose those lines.
        QTest::newRow("unreadable file") << "wo-file"
                                         << "cannot be read";
    }
    void saveRefusedByPermissions() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("s.ini"));
        // Selects between the two set-ups: a missing file in a folder that allows no new entries,
        // or an existing file whose own mode is in the way.
        const bool newFile = kind == u"ro-dir-new";
        const QByteArray old =
            newFile ? QByteArray() : QByteArray("[QUORAX]\nStatus=0x5\n; mine\n");
        if (!newFile)
            QVERIFY(putFile(target, old));
        const QByteArray nativeDir = QFile::encodeName(dir.path());
        const QByteArray nativeTarget = QFile::encodeName(target);
        // The other cases leave the directory writable, so only the file's own mode can stop
        // the save.
        QCOMPARE(::chmod(nativeDir.constData(), newFile ? 0555 : 0777), 0);
        if (!newFile)
            QCOMPARE(::chmod(nativeTarget.constData(), kind == u"ro-file" ? 0444 : 0222), 0);
        const QStringList entriesBefore = dirEntries(dir.path());

        QString error;
        bool saved = false;
        if (::geteuid() == 0) {
            // Root may write anything: try as an unprivileged user in a child.
            QProcess child;
            // Starts this same program again; main sees the flag and calls saveUnprivileged on the
            // target instead of running the tests.
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(kUnprivilegedFlag), target});
            QVERIFY(child.waitForFinished(-1));
            // Without this check, a child that was unable to give up root would count as a refused
            // save, and the test would pass for the wrong reason.
            QVERIFY2(child.exitCode() != DropFailedExit, "could not drop root privileges");
            saved = child.exitCode() == SavedExit;
            error = QString::fromLocal8Bit(child.readAllStandardOutput());
        } else {
            saved = writeSettings(target, SettingsToSave{}, &error);
        }
        // The modes are put back before any check, because a failing check returns at once and the
        // temporary directory must still be removable. The file must also be readable again for
        // the comparison below.
        QCOMPARE(::chmod(nativeDir.constData(), 0700), 0);
        if (!newFile)
            QCOMPARE(::chmod(nativeTarget.constData(), 0644), 0);

        QVERIFY(!saved);
        QVERIFY2(error.contains(target) && error.contains(reason), qPrintable(error));
        // The cause is named: the folder that takes no new file, or the file itself.
        QVERIFY2(error.contains(newFile ? QStringLiteral("folder \"%1\"").arg(dir.path())
                                        : QStringLiteral("file")),
                 qPrintable(error));
        // For the new file both sides are empty; that it was not created is shown by the folder
        // listing that follows.
        QCOMPARE(fileBytes(target), old);
        QCOMPARE(dirEntries(dir.path()), entriesBefore);
    }

    // Where replacing the file by a new one would fail or change it (no new files allowed in
    // the folder, a sticky folder, another user's file, a second link), the file is rewritten
    // in place: same file, same owner and mode, the new keys in it and the other lines kept.
    void saveInPlaceWhereRenamingIsUnsafe_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("asRoot");
        QTest::addColumn<int>("dirMode");
        QTest::addColumn<bool>("ownFile"); // owned by the saving user, else by root
        QTest::addColumn<int>("fileMode");
        // The user may write the file but may not create another one in the folder, so there is no
        // way to prepare a replacement.
        QTest::newRow("own file, root's read-only folder") << "" << false << 0755 << true << 0644;
        QTest::newRow("root's file, root's read-only folder")
            << "" << false << 0555 << false << 0666;
        // New files are allowed here, but in a sticky folder a user may not rename over a file
        // that belongs to someone else.
        QTest::newRow("root's file, sticky folder") << "" << false << 01777 << false << 0666;
        // A rename would succeed in this folder, but the file would then belong to the saving user
        // instead of root.
        QTest::newRow("root's file, open folder") << "" << false << 0777 << false << 0666;
        // After a rename the second name would still lead to the old file, and the two names would
        // have different content from then on.
        QTest::newRow("hard link") << "link" << true << 0755 << true << 0640;
        // The attribute belongs to the old file, and a newly made file would not have it.
        QTest::newRow("extended attribute") << "xattr" << true << 0755 << true << 0644;
        // When the new text is shorter, the file must also be cut to length, or the end of the old
        // text would remain behind it.
        QTest::newRow("hard link, file shrinks") << "link-shrink" << true << 0755 << true << 0644;
    }
    void saveInPlaceWhereRenamingIsUnsafe() {
        QFETCH(QString, kind);
        QFETCH(bool, asRoot);
        QFETCH(int, dirMode);
        QFETCH(bool, ownFile);
        QFETCH(int, fileMode);
        if (!asRoot && ::geteuid() != 0)
            QSKIP("needs root to hand files to another user");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("s.ini"));
        const QString second = dir.filePath(QStringLiteral("second-name.ini"));
        QByteArray old("[QUORAX]\nStatus=0x5\n; mine\n");
        // The first 18 bytes of the defaults are replaced by a Status line padded with 3000
        // blanks, and ten zeros go behind each remaining "=". Since every key is already there, a
        // save only shortens values and adds no lines.
        if (kind == u"link-shrink") // every key there with a long value: the file gets shorter
            old = "[QUORAX]\nStatus=0x5" + QByteArray(3000, ' ') + "x\n; mine\n" +
                  kDefaultFile.toByteArray().mid(18).replace("=", "=0000000000");
        QVERIFY(putFile(target, old));
        const QByteArray nativeDir = QFile::encodeName(dir.path());
        const QByteArray nativeTarget = QFile::encodeName(target);
        if (kind.startsWith(u"link"))
            QCOMPARE(::link(nativeTarget.constData(), QFile::encodeName(second).constData()), 0);
        if (kind == u"xattr" &&
            ::setxattr(nativeTarget.constData(), "user.quorax.test", "1", 1, 0) != 0)
            QSKIP("no extended attributes on this file system");
        // In the rows saved by the child, ownFile decides between the child's user and root. In
        // the others the file belongs to the user running the tests.
        const uid_t owner = (ownFile && !asRoot) ? kUnprivilegedId : ::geteuid();
        QCOMPARE(::chown(nativeTarget.constData(), owner, owner == 0 ? 0 : kUnprivilegedId), 0);
        QCOMPARE(::chmod(nativeTarget.constData(), static_cast<mode_t>(fileMode)), 0);
        QCOMPARE(::chmod(nativeDir.constData(), static_cast<mode_t>(dirMode)), 0);
        // Taken after the owner, modes, link and attribute are in place, so a difference found
        // later can only come from the save.
        struct stat before {};
        QCOMPARE(::stat(nativeTarget.constData(), &before), 0);
        const QStringList entriesBefore = dirEntries(dir.path());

        QString error;
        bool saved = false;
        if (asRoot) {
            saved = writeSettings(target, SettingsToSave{}, &error);
        } else {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::fromLatin1(kUnprivilegedFlag), target});
            QVERIFY(child.waitForFinished(-1));
            QVERIFY2(child.exitCode() != DropFailedExit, "could not drop root privileges");
            saved = child.exitCode() == SavedExit;
            error = QString::fromLocal8Bit(child.readAllStandardOutput());
        }
        QCOMPARE(::chmod(nativeDir.constData(), 0700), 0);

        QVERIFY2(saved, qPrintable(error));
        struct stat after {};
        QCOMPARE(::stat(nativeTarget.constData(), &after), 0);
        // The same inode number shows that the bytes were written into the existing file and that
        // no new file was renamed over it.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode, before.st_mode);
        const QByteArray bytes = fileBytes(target);
        // Checks the start, the user's comment and the end: a file ending in anything but the last
        // key would still carry a remainder of the old text.
        QVERIFY2(bytes.startsWith("[QUORAX]\nStatus=0\n") && bytes.contains("\n; mine\n") &&
                     bytes.endsWith("D7=Low\n"),
                 bytes.constData());
        QCOMPARE(readSettings(target).statusWord, 0u);
        // Both names lead to one file, so the new content must be visible through the other name
        // as well.
        if (kind.startsWith(u"link"))
            QCOMPARE(fileBytes(second), bytes);
        // The old text is over 3000 bytes, nearly all of it padding, so a file that was not cut to
        // length could not be below half its size.
        if (kind == u"link-shrink")
            QVERIFY(bytes.size() < old.size() / 2);
        if (kind == u"xattr") {
            char value[4] = {};
            // getxattr returns the length of the value, so 1 means that the one-byte attribute is
            // still there.
            QCOMPARE(::getxattr(nativeTarget.constData(), "user.quorax.test", value, sizeof value),
                     ssize_t(1));
        }
        QCOMPARE(dirEntries(dir.path()), entriesBefore);
    }

    // Rewriting in place grows the file before it replaces any byte: a disk that takes no more
    // (the file-size limit stands in for a full one) leaves the old content whole.
    void inPlaceWriteFailureKeepsOldFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("s.ini"));
        const QString second = dir.filePath(QStringLiteral("b.ini"));
        const QByteArray old("[A]\nk=1\n");
        QVERIFY(putFile(target, old));
        // The second link makes the save rewrite the file instead of replacing it, the path that
        // the hard link row of the test above covers.
        QCOMPARE(
            ::link(QFile::encodeName(target).constData(), QFile::encodeName(second).constData()),
            0);
        const QStringList entriesBefore = dirEntries(dir.path());

        bool ok = true;
        QString error;
        writeSettingsOnAFullDisk(target, &ok, &error);
        // A failed check inside the helper ends only the helper, possibly before the save has set
        // ok and error, so the test must not go on to judge them.
        if (QTest::currentTestFailed())
            return;

        QVERIFY(!ok);
        // "File too large" is the system's text for EFBIG, the error the size limit causes. The
        // message must also tell the user that the old file is unchanged.
        QVERIFY2(error.contains(target) && error.contains(QStringLiteral("File too large")) &&
                     error.contains(QStringLiteral("unchanged")),
                 qPrintable(error));
        QCOMPARE(fileBytes(target), old);
        // The file has two names, and the old text must be found under each of them.
        QCOMPARE(fileBytes(second), old);
        QCOMPARE(dirEntries(dir.path()), entriesBefore);
    }

    // A write that fails half-way (the file-size limit stands in for a full disk).
    void writeFailureKeepsOldFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("s.ini"));
        // With a single link the file is replaced by a rename, so the limit strikes while the new
        // file is being written and the old one has not been touched.
        const QByteArray old("[A]\nk=1\n");
        QVERIFY(putFile(target, old));
        const QStringList entriesBefore = dirEntries(dir.path());

        bool ok = true;
        QString error;
        writeSettingsOnAFullDisk(target, &ok, &error);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(!ok);
        QVERIFY2(error.contains(target) && error.contains(QStringLiteral("File too large")),
                 qPrintable(error));
        QCOMPARE(fileBytes(target), old);
        // The half-written new file must be gone again, or every failed save would leave one in
        // the user's folder.
        QCOMPARE(dirEntries(dir.path()), entriesBefore);
    }

    void saveThroughSymlink_data() {
        QTest::addColumn<QString>("linkTo"); // relative to the temporary directory
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("absolute") << "real.ini" << true << true;
        QTest::newRow("relative") << "real.ini" << false << true;
        // A relative link counts from the folder that holds the link, not from the program's
        // working directory.
        QTest::newRow("into a subdirectory") << "sub/real.ini" << false << true;
        // The link names a file that does not exist yet; the save must create that file and leave
        // the link in place.
        QTest::newRow("dangling") << "real.ini" << false << false;
    }
    void saveThroughSymlink() {
        QFETCH(QString, linkTo);
        QFETCH(bool, absolute);
        QFETCH(bool, targetExists);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        const QString real = dir.filePath(linkTo);
        const QString link = dir.filePath(QStringLiteral("link.ini"));
        if (targetExists)
            QVERIFY(putFile(real, "[Keep]\na=1\n"));
        QCOMPARE(::symlink(QFile::encodeName(absolute ? real : linkTo).constData(),
                           QFile::encodeName(link).constData()),
                 0);

        QString error;
        QVERIFY2(writeSettings(link, SettingsToSave{}, &error), qPrintable(error));
        // A rename onto the link's own name would turn it into a regular file and leave the real
        // one with its old content.
        QVERIFY(QFileInfo(link).isSymLink());
        // The section that was already there stays in front and the settings follow it; behind a
        // dangling link there are only the settings.
        const QByteArray expected = (targetExists ? QByteArray("[Keep]\na=1\n") : QByteArray()) +
                                    kDefaultFile.toByteArray();
        QCOMPARE(fileBytes(real), expected);
        QStringList expectedEntries{QStringLiteral("link.ini"), QStringLiteral("sub")};
        // The list must be in name order, as dirEntries sorts it, so real.ini goes between
        // link.ini and sub. The file in the subdirectory does not show at this level.
        if (!linkTo.contains(u'/'))
            expectedEntries.insert(1, QStringLiteral("real.ini"));
        QCOMPARE(dirEntries(dir.path()), expectedEntries);
    }

    void savePermissions_data() {
        QTest::addColumn<int>("mode"); // -1: a new file
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("expected");
        QTest::newRow("0640 kept") << 0640 << 022 << 0640;
        QTest::newRow("0600 kept") << 0600 << 022 << 0600;
        // Simply creating the file under umask 022 would give 0644, so this row shows that the old
        // mode is set explicitly.
        QTest::newRow("0666 kept") << 0666 << 022 << 0666;
        // A new file follows the umask: 0666 without the bits of 022 is 0644. In the next row 027
        // also takes all rights from others, which gives 0640.
        QTest::newRow("new file, umask 022") << -1 << 022 << 0644;
        QTest::newRow("new file, umask 027") << -1 << 027 << 0640;
    }
    void savePermissions() {
        QFETCH(int, mode);
        QFETCH(int, mask);
        QFETCH(int, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("s.ini"));
        if (mode >= 0) {
            QVERIFY(putFile(target, "[A]\n"));
            // chmod sets the mode exactly, whereas the mode at creation depends on the umask the
            // tests were started with.
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), static_cast<mode_t>(mode)), 0);
        }
        // The umask applies to the whole process, so it is changed only for the save and put back
        // before a failing check can leave the test.
        const mode_t oldMask = ::umask(static_cast<mode_t>(mask));
        QString error;
        const bool ok = writeSettings(target, SettingsToSave{}, &error);
        ::umask(oldMask);
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(modeOf(target), static_cast<mode_t>(expected));
        QCOMPARE(dirEntries(dir.path()), QStringList{QStringLiteral("s.ini")});
    }

    // --- names that are not UTF-8 ---

    void nameBytesRoundTrip_data() {
        // Any bytes that can form a file name must come back the same after pathFromNative and
        // nativePath, whether or not they are valid UTF-8.
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("ASCII") << QByteArray("/tmp/s.ini");
        QTest::newRow("UTF-8") << QByteArray("/tmp/Einstellung-\xc3\xa4-\xf0\x9f\x98\x80.ini");
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9");
        QTest::newRow("stray bytes") << QByteArray("\xff\xfe\x80\xbf");
        // E2 82 starts a three-byte character whose last byte is missing. A usual decoder would
        // put a replacement character there, and the name would be lost.
        QTest::newRow("cut sequence") << QByteArray("a\xe2\x82");
        // C0 AF is an overlong spelling of "/". Decoding it to a slash would make one name into a
        // path of two parts. The literal is split because \xaf would otherwise take the b as a
        // further hex digit.
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf"
                                                      "b");
        // ED B2 80 spells U+DC80, half of a surrogate pair, which UTF-8 does not allow; it must
        // not be confused with a surrogate that the text form may hold for other reasons.
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80");
        // F4 90 80 80 would be U+110000, one beyond the last code point, so it too has to survive
        // as plain bytes.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
    }
    void nameBytesRoundTrip() {
        QFETCH(QByteArray, name);
        const QString text = pathFromNative(name);
        QCOMPARE(nativePath(text), name);
        // Valid names are the text everyone else makes of them.
        if (QString::fromUtf8(name).toUtf8() == name)
            QCOMPARE(text, QString::fromUtf8(name));
    }

    // Load and Save reach the file the bytes name, not one the conversion made up.
    void loadAndSaveNamesThatAreNotUtf8() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // E9 and FF followed by these characters are not valid UTF-8, so an ordinary conversion to
        // QString and back would name a different file.
        const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9-\xff.ini";
        const QByteArray old("[QUORAX]\nStatus=0x20\n; mine\n");
        // The file is made with the system call and the raw bytes, so the test's set-up does not
        // depend on the conversion it is testing. O_EXCL makes sure the file is new.
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, old.constData(), old.size()), ssize_t(old.size()));
        ::close(fd);
        const QString path = pathFromNative(raw);

        QCOMPARE(readSettings(path).statusWord, 0x20u);
        QString error;
        SettingsToSave s;
        s.statusWord = 0x40;
        const bool saved = writeSettings(path, s, &error);
        // All results are gathered before the file is unlinked and only then checked: a failing
        // check returns at once and would leave the oddly named file behind.
        const Profile back = Profile::read(path);
        struct stat st {};
        // Asks for the file by its raw bytes, so it proves that the save kept this very name and
        // did not just produce something that pathFromNative can find.
        const bool present = ::stat(raw.constData(), &st) == 0;
        ::unlink(raw.constData());
        QVERIFY2(saved, qPrintable(error));
        QVERIFY(present);
        QCOMPARE(back.getNumber(QStringLiteral("QUORAX"), QStringLiteral("Status")), 0x40u);
        QVERIFY(back.bytes().contains("; mine"));
        QCOMPARE(dirEntries(dir.path()).size(), 0); // no second file under another name
    }

    // --- loading from anything ---

    void loadUnusualFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("state");
        QTest::addColumn<uint>("status");
        // The states are turned into int because a test column needs a type that Qt Test knows,
        // and an int is also easy to print on failure.
        const int notRegular = int(Profile::ReadState::NotRegular);
        const int complete = int(Profile::ReadState::Complete);
        QTest::newRow("directory") << "directory" << notRegular << 0u;
        QTest::newRow("fifo without writer") << "fifo" << notRegular << 0u;
        // With a writer present the open succeeds, but a read would wait for data that never
        // comes, so this row catches a different way to hang than the one without a writer.
        QTest::newRow("fifo with idle writer") << "fifo-writer" << notRegular << 0u;
        // The device never reports an end, so reading it to the end would not finish; it has to be
        // rejected by its type.
        QTest::newRow("endless device") << "/dev/zero" << notRegular << 0u;
        QTest::newRow("empty device") << "/dev/null" << notRegular << 0u;
        QTest::newRow("1 MiB line before the keys") << "long-line" << complete << 0x10u;
        QTest::newRow("1 MiB line without line end") << "long-tail" << complete << 0x10u;
        QTest::newRow("garbage before the keys") << "garbage" << complete << 0x10u;
        // A file beyond the cap is still used as far as it was read: the keys are at its start, so
        // the status is loaded although the state says TooLarge.
        QTest::newRow("larger than the cap")
            << "huge" << int(Profile::ReadState::TooLarge) << 0x10u;
    }
    // A read that blocked would hang here until the test runner's timeout fails it.
    void loadUnusualFiles() {
        QFETCH(QString, kind);
        QFETCH(int, state);
        QFETCH(uint, status);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString file = dir.filePath(QStringLiteral("s.ini"));
        const QByteArray keys("\n[QUORAX]\nStatus=0x10\n");
        int writerFd = -1;
        // Rows whose kind starts with a slash name a device directly and need no file of their
        // own.
        if (kind.startsWith(u'/')) {
            file = kind;
            if (!QFileInfo::exists(file))
                QSKIP("device not present");
        } else if (kind == u"directory") {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("s.ini")));
        } else if (kind.startsWith(QStringLiteral("fifo"))) {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
            // Opening for both reading and writing does not wait for a partner on Linux, unlike
            // opening a FIFO for writing only, which would block this thread.
            if (kind == u"fifo-writer") // holds the FIFO open, never writes
                writerFd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC);
        } else if (kind == u"long-line") {
            // The text in keys begins with a line end, which closes the long line and lets the
            // header start on a line of its own. The garbage row depends on this as well.
            QVERIFY(putFile(file, "[Notes]\nJunk=" + QByteArray(1 << 20, 'x') + keys));
        } else if (kind == u"long-tail") {
            QVERIFY(putFile(file, keys + "Junk=" + QByteArray(1 << 20, 'x')));
        } else if (kind == u"garbage") {
            QVERIFY(putFile(file, randomBytes(256 * 1024, 11) + keys));
        } else if (kind == u"huge") {
            // The filler alone is as long as the cap, so the file exceeds it by the length of the
            // keys in front.
            QVERIFY(putFile(file, keys + QByteArray(Profile::kMaxFileSize, 'z')));
        }
        const Profile p = Profile::read(file);
        // Reads the file a second time through the call that Load uses, so the values and the
        // state come from two separate reads. The idle writer must stay open for both.
        const SettingsValues v = readSettings(file);
        if (writerFd >= 0)
            ::close(writerFd);
        QCOMPARE(int(p.state()), state);
        QCOMPARE(v.statusWord, status);
        QCOMPARE(v.nCounter, 3);
        QCOMPARE(v.prescalerType, 1);
        // The size kept in memory is bounded for every kind of file, including the one that is
        // larger than the cap.
        QVERIFY(p.bytes().size() <= Profile::kMaxFileSize);
    }
};

// The same program serves as test runner and as the unprivileged child. The flag is looked at
// before any Qt object exists, so the child runs no tests and its exit code is exactly what
// saveUnprivileged returns.
int main(int argc, char** argv) {
    // Three arguments are the program, the flag and the path to save to; any other command line
    // goes to Qt Test.
    if (argc == 3 && std::strcmp(argv[1], kUnprivilegedFlag) == 0)
        return saveUnprivileged(argv[2]);
    QCoreApplication app(argc, argv);
    TestSettings t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_settings.moc"
