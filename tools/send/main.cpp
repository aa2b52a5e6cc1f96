// SPDX-License-Identifier: GPL-3.0-or-later
// quorax-send: programs the chip from a settings file without the window, through the same
// panel core the window drives.

#include "common/version.h"
#include "device/vcd_writer.h"
#include "panel/adapter_choice.h"
#include "panel/panel.h"
#include "send_sweep.h"
#include "settings/path_text.h"
#include "settings/settings_keys.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Programs the chip's registers from one settings file. parseArguments turns the command line into
// Options or an exit code; run then loads the file into a Panel and lets it send the chosen
// registers. Conditions that make sending pointless or wrong are tested first and return exit
// status 2 with nothing sent. Once transfers have started, run no longer returns early: trouble is
// reported, recorded in the status, and the remaining output is still produced. Sweep and list
// commands branch off to runSweepCommand before the normal send. Messages go to stderr, so stdout
// carries just the results.
constexpr char kProgram[] = "quorax-send";

// Unscoped, so the values convert to the int that run and main return. The usage text documents
// these numbers for scripts. ExitNotAllSent also covers a waveform file or standard output that
// could not be written.
enum Exit { ExitOk = 0, ExitNotAllSent = 1, ExitUsage = 2, ExitNotLocked = 3 };
constexpr long kMaxWaitLockMs = 600000; // ten minutes

constexpr char kUsage[] =
    "usage: quorax-send [--only prescaler,status,n,r] [--short] [--dry-run] [--words]\n"
    "                   [--vcd FILE] [--wait-lock MS] SETTINGS-FILE\n"
    "Loads SETTINGS-FILE as the program does and sends its registers as \"Send All\" does:\n"
    "prescaler, status, N (with A when the pre-amps field is dual), R.\n"
    "  --only LIST  send only the registers named (comma-separated), in the order above\n"
    "  --short      the short status word (the last two status fields) instead of the long\n"
    "  --dry-run    build every transfer, write nothing to the port\n"
    "  --words      print only the words in hexadecimal, one per line\n"
    "  --vcd FILE   write the transfers' port samples to FILE as a Value Change Dump\n"
    "  --wait-lock MS  then wait up to MS milliseconds for the lock line ([Lock]) to say locked\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "The port is the capture file named by QUORAX_PORT_CAPTURE when that is set, else the\n"
    "adapter of the settings file's [Adapter] section (FTDI or GPIO), else the parallel\n"
    "port at the settings file's address (ppdev, or guarded direct I/O).\n"
    "A value of the file that cannot be read (RCounter=abc, Ratio=70000) leaves its register\n"
    "out, where the program would load the default.\n"
    "Exit status: 0 every transfer reached the port, 1 a counter was refused or unreadable,\n"
    "the port failed or the output could not be written, 2 a file, an [Adapter] section or\n"
    "an argument that cannot be used, 3 the chip did not lock within --wait-lock's time.\n";

// The steps of "Send All", in their fixed order.
enum Step { StepPrescaler, StepStatus, StepN, StepR, StepCount };
// Both arrays are indexed by Step, so they must keep the order of the enum; the names here are
// what --only accepts, the titles below go into messages.
constexpr const char* kStepNames[StepCount] = {"prescaler", "status", "n", "r"};
constexpr const char* kStepTitles[StepCount] = {"prescaler ratio", "status word", "N counter",
                                                "R counter"};

struct Options {
    bool steps[StepCount] = {true, true, true, true};
    bool shortStatus = false;
    bool dryRun = false;
    bool wordsOnly = false;
    QString vcdPath;
    QString settingsPath;
    long waitLockMs = -1; // --wait-lock; -1: no wait
    SweepCommand sweep;   // --frequency, --sweep or --list
};

void complain(const QString& text) {
    std::fprintf(stderr, "%s: %s\n", kProgram, text.toLocal8Bit().constData());
}

int usageError(const QString& text) {
    complain(text);
    std::fprintf(stderr, "Try '%s --help'.\n", kProgram);
    return ExitUsage;
}

QString argText(const char* arg) {
    return QString::fromLocal8Bit(arg);
}

// "--only" takes a list of step names; unknown or empty names are refused.
bool parseOnly(const QString& list, Options& o, QString* error) {
    // Starts with nothing chosen and reaches o only after the whole list was accepted, so a
    // refused list leaves the options as they were. "n, R" sets the last two flags; naming a
    // register twice changes nothing.
    bool chosen[StepCount] = {};
    const QStringList names = list.split(u',');
    for (const QString& raw : names) {
        const QString name = raw.trimmed().toLower();
        int step = 0;
        // Ends at StepCount when no name matches. An empty name, as in "n,,r", matches none and is
        // refused too.
        while (step < StepCount && name != QLatin1String(kStepNames[step]))
            ++step;
        if (step == StepCount) {
            *error = QStringLiteral("--only: \"") + raw +
                     QStringLiteral("\" is not one of prescaler, status, n, r");
            return false;
        }
        chosen[step] = true;
    }
    for (int s = 0; s < StepCount; ++s)
        o.steps[s] = chosen[s];
    return true;
}

// With Done and Failed the exit code has been set and nothing may be sent; with Run the exit code
// is untouched and the options are complete.
enum class Parsed { Run, Done, Failed };

// Fills o from the command line; Done after --help or --version.
Parsed parseArguments(int argc, char** argv, Options& o, int* exitCode) {
    std::vector<QString> files;
    bool optionsEnd = false;
    bool onlySeen = false, vcdSeen = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (optionsEnd || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
            files.push_back(pathFromNative(arg));
            continue;
        }
        // Options with a value take it as "--opt VALUE" or "--opt=VALUE".
        const char* eq = std::strchr(arg, '=');
        // eq points into argv, at the first "=", and is null without one. The name ends before it,
        // so "--vcd=a=b" gives the name "--vcd" and the value "a=b".
        const std::string name = eq ? std::string(arg, eq) : std::string(arg);
        // Hands out a pointer into argv and, without "=", moves i past the argument taken. False
        // means the command line ended; "--opt=" succeeds with an empty value, which the caller
        // has to judge.
        const auto value = [&](const char** out) {
            if (eq) {
                *out = eq + 1;
                return true;
            }
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        const auto flag = [&](bool& target) {
            if (eq) {
                *exitCode = usageError(QStringLiteral("option ") + argText(name.c_str()) +
                                       QStringLiteral(" takes no value"));
                return false;
            }
            target = true;
            return true;
        };
        if (name == "--") {
            optionsEnd = true;
        } else if (name == "--help" || name == "-h") {
            // Acts as soon as it is reached: a wrong option before it is reported instead, one
            // after it is never looked at.
            std::fputs(kUsage, stdout);
            std::fputs(kSweepUsage, stdout);
            *exitCode = ExitOk;
            return Parsed::Done;
        } else if (name == "--version") {
            std::printf("%s %s\n", kProgram, QUORAX_VERSION);
            *exitCode = ExitOk;
            return Parsed::Done;
        } else if (name == "--short") {
            if (!flag(o.shortStatus))
                return Parsed::Failed;
        } else if (name == "--dry-run") {
            if (!flag(o.dryRun))
                return Parsed::Failed;
        } else if (name == "--words") {
            if (!flag(o.wordsOnly))
                return Parsed::Failed;
        } else if (name == "--wait-lock") {
            const char* v = nullptr;
            if (!value(&v)) {
                *exitCode = usageError(QStringLiteral("option --wait-lock needs a value"));
                return Parsed::Failed;
            }
            bool ok = false;
            // A negative number is taken as the value and refused by the range test. The upper
            // bound also keeps the later cast to int within range.
            const long ms = argText(v).trimmed().toLong(&ok, 10);
            if (!ok || ms < 0 || ms > kMaxWaitLockMs) {
                *exitCode = usageError(
                    QStringLiteral("--wait-lock: \"") + argText(v) +
                    QStringLiteral("\" is no time in milliseconds (0 to %1)").arg(kMaxWaitLockMs));
                return Parsed::Failed;
            }
            o.waitLockMs = ms;
        } else if (name == "--only" || name == "--vcd") {
            const char* v = nullptr;
            if (!value(&v)) {
                *exitCode = usageError(QStringLiteral("option ") + argText(name.c_str()) +
                                       QStringLiteral(" needs a value"));
                return Parsed::Failed;
            }
            // A second list or file would silently replace the first: a chip programmed
            // with less than the command asked for.
            bool& seen = name == "--vcd" ? vcdSeen : onlySeen;
            if (seen) {
                *exitCode = usageError(argText(name.c_str()) + QStringLiteral(" is given twice") +
                                       (name == "--only"
                                            ? QStringLiteral("; name every register in one list")
                                            : QString()));
                return Parsed::Failed;
            }
            seen = true;
            if (name == "--vcd") {
                o.vcdPath = QFile::decodeName(v);
                if (o.vcdPath.isEmpty()) {
                    *exitCode = usageError(QStringLiteral("--vcd needs a file name"));
                    return Parsed::Failed;
                }
            } else {
                QString error;
                if (!parseOnly(argText(v), o, &error)) {
                    *exitCode = usageError(error);
                    return Parsed::Failed;
                }
            }
        } else if (isSweepOption(name)) {
            QString error;
            // Gets the address of i so that it can move the loop past the arguments it takes, and
            // eq so that it can see an inline value.
            if (!takeSweepOption(name.c_str(), eq, argc, argv, &i, o.sweep, &error)) {
                *exitCode = usageError(error);
                return Parsed::Failed;
            }
        } else {
            *exitCode = usageError(QStringLiteral("unknown option ") + argText(arg));
            return Parsed::Failed;
        }
    }
    // A sweep sends N and R only: the options that choose among the four registers or record
    // them would be silently ignored.
    if (o.sweep.kind != SweepCommand::None &&
        (onlySeen || o.shortStatus || vcdSeen || o.waitLockMs >= 0)) {
        *exitCode = usageError(QStringLiteral("--only, --short, --vcd and --wait-lock do not go "
                                              "with --frequency, --sweep or --list"));
        return Parsed::Failed;
    }
    // Asked after the loop, when the sweep options are complete whatever their order, and also
    // when no sweep was requested. An empty text means no problem.
    if (const QString problem = sweepCommandProblem(o.sweep); !problem.isEmpty()) {
        *exitCode = usageError(problem);
        return Parsed::Failed;
    }
    o.sweep.wordsOnly = o.wordsOnly;
    if (files.size() != 1) {
        *exitCode = usageError(files.empty() ? QStringLiteral("no settings file given")
                                             : QStringLiteral("one settings file only"));
        return Parsed::Failed;
    }
    o.settingsPath = files.front();
    return Parsed::Run;
}

// Unlike the window's start-up, a settings file that is not there is an error: a mistyped
// name must never program the chip with the defaults.
std::optional<Profile> readSettingsFile(const QString& path) {
    Profile p = Profile::read(path);
    QString reason;
    switch (p.state()) {
    case Profile::ReadState::Complete:
        return p;
    case Profile::ReadState::Missing:
        reason = p.readError().isEmpty() ? QStringLiteral("no such file") : p.readError();
        break;
    case Profile::ReadState::NotRegular:
        reason = QStringLiteral("not a regular file");
        break;
    case Profile::ReadState::Unreadable:
        reason = p.readError();
        break;
    case Profile::ReadState::TooLarge:
        reason = QStringLiteral("larger than ") + QString::number(Profile::kMaxFileSize) +
                 QStringLiteral(" bytes, so no settings file");
        break;
    }
    complain(QStringLiteral("cannot use the settings file ") + path + QStringLiteral(": ") +
             reason);
    return std::nullopt;
}

// Takes the written bytes and throws them away: --dry-run goes the same road as a real send.
class DiscardOutput : public PortOutput {
public:
    // Ignores its arguments and returns a default PortResult, so the transfers are built as usual
    // while no port is touched.
    PortResult write(uint16_t, const uint16_t*, int) override { return {}; }
};

// "R  18 bits  0x000fab  R=1002"
std::string transferLine(const RegisterWord& w, const QString& extra) {
    // Builds the line from a fixed head, the register's own values and the caller's extra. The
    // separators are added only where text follows, so a register without values or extra ends
    // after its hexadecimal word.
    char head[64];
    std::snprintf(head, sizeof head, "%s  %2d bits  0x%06x", registerName(w.reg), w.bits,
                  static_cast<unsigned>(w.value));
    std::string line = head;
    std::string values = registerValues(w);
    if (!extra.isEmpty())
        values.append(values.empty() ? "" : " ").append(extra.toStdString());
    if (!values.empty())
        line += "  " + values;
    return line;
}

// Labels start at field 0 for the long word and at the first short field otherwise, so the text
// names just the fields that were sent. The loop trims the labels in place before they are joined
// with commas.
QString statusExtra(const PanelTables& tables, uint32_t status, bool longStatus) {
    QStringList labels = tables.labels(status, longStatus ? 0 : tables::kFirstShortStatusField);
    for (QString& l : labels)
        l = l.trimmed();
    return QStringLiteral("(") + labels.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// Returns the process's exit status. The order of the steps matters: settings, then overrides,
// then the panel, then the tests that can refuse the job, and only then the transfers.
int run(const Options& o) {
    std::optional<Profile> profile = readSettingsFile(o.settingsPath);
    if (!profile)
        return ExitUsage;
    applyPlanOverrides(*profile, o.sweep); // --ref and --spacing, in memory only

    // The panel core the window drives, loaded as the window loads the file. Its port is the
    // adapter the window would use for this file ([Adapter], the parallel port when the
    // section is missing).
    Panel panel(o.dryRun ? std::make_unique<DiscardOutput>() : makePortOutput());
    if (!panel.tableError().isEmpty()) {
        complain(QStringLiteral("the built-in field tables are damaged: ") + panel.tableError());
        return ExitUsage;
    }
    const QList<ReplacedValue> replaced = panel.apply(*profile);
    // Repeated after apply, because loading the file may set up the output of the adapter it
    // names; a dry run must end up with the discarding one.
    if (o.dryRun)
        panel.device().setOutput(std::make_unique<DiscardOutput>());
    // An adapter the file names but that cannot carry the transfers makes the file unusable.
    if (!panel.adapterProblem().empty()) {
        complain(QStringLiteral("cannot use the settings file ") + o.settingsPath +
                 QStringLiteral(": ") + QString::fromStdString(panel.adapterProblem()));
        return ExitUsage;
    }
    // A value the window would replace by its default must never program the chip: that
    // register is left out. Without a readable port address nothing can be sent at all.
    bool refused[StepCount] = {};
    for (const ReplacedValue& r : replaced) {
        const QString what = QStringLiteral("the settings file ") + o.settingsPath +
                             QStringLiteral(": [") + r.section + QStringLiteral("] ") + r.key +
                             QStringLiteral("=") + r.text + QStringLiteral(" cannot be read");
        // Stays -1 for a key that belongs to none of the four steps; such a replaced value neither
        // stops the run nor leaves a register out.
        int step = -1;
        // An unreadable port address ends the run even with --dry-run.
        if (r.key == settings::kPortKey) {
            complain(what + QStringLiteral("; give the port address as a number"));
            return ExitUsage;
        }
        // The N and A counters share a step because they go out together, so an unreadable
        // ACounter holds back N as well.
        if (r.key == settings::kStatusKey)
            step = StepStatus;
        else if (r.key == settings::kNCounterKey || r.key == settings::kACounterKey)
            step = StepN;
        else if (r.key == settings::kRCounterKey)
            step = StepR;
        else if (r.key == settings::kRatioKey)
            step = StepPrescaler;
        if (step >= 0) {
            if (o.steps[step] && o.sweep.kind == SweepCommand::None)
                complain(what + QStringLiteral(", so the ") + QLatin1String(kStepTitles[step]) +
                         QStringLiteral(" is not sent"));
            // Marked only if the step was asked for. With "--only n" an unreadable RCounter
            // therefore costs neither a message nor exit status 1.
            refused[step] = o.steps[step];
        }
    }
    if (o.waitLockMs >= 0 && o.dryRun) {
        complain(QStringLiteral("--wait-lock and --dry-run: nothing reaches the chip, so no lock "
                                "can be seen"));
        return ExitUsage;
    }
    if (o.waitLockMs >= 0 && !panel.hasLockLine()) {
        complain(QStringLiteral("--wait-lock: the settings file gives no lock line ([Lock]), so "
                                "no lock can be seen"));
        return ExitUsage;
    }
    const bool needsAddress = needsPortAddress(panel.state().adapter);
    // Address 0 counts as not set, but matters just for an adapter that uses a port address and
    // for a real send.
    if (panel.device().port.portAddress == 0 && !o.dryRun && needsAddress) {
        complain(QStringLiteral("the settings file ") + o.settingsPath +
                 QStringLiteral(" gives no port address ([Interface] Port is 0), so nothing "
                                "would reach the chip; set the address, or use --dry-run"));
        return ExitUsage;
    }
    // A sweep takes its dry run from the discarding output installed above, and its return value
    // becomes the exit status.
    if (o.sweep.kind != SweepCommand::None)
        return runSweepCommand(panel, o.sweep);

    // Opened before anything is sent, so that an unusable name costs no transfer; a file
    // appears whole or not at all. A FIFO or a device (/dev/stdout, a pipe to a viewer) is
    // written into: renaming a finished file over it would replace it.
    std::unique_ptr<QFileDevice> vcd;
    if (!o.vcdPath.isEmpty()) {
        // A directory goes to QSaveFile, whose open fails and is reported below. A name that does
        // not exist yet goes there too.
        const QFileInfo target(o.vcdPath);
        if (target.exists() && !target.isFile() && !target.isDir())
            vcd = std::make_unique<QFile>(o.vcdPath);
        else
            vcd = std::make_unique<QSaveFile>(o.vcdPath);
        if (!vcd->open(QIODevice::WriteOnly)) {
            complain(QStringLiteral("cannot write the waveform file ") + o.vcdPath +
                     QStringLiteral(": ") + vcd->errorString());
            return ExitUsage;
        }
    }

    // The panel's sequence with the boxes of --only ticked: a port failure stops it, a
    // refused counter only leaves its transfer out.
    panel.setLongStatus(!o.shortStatus);
    // Combines what the user asked for with what the file could supply: for RCounter=abc,
    // steps[StepR] is true and refused[StepR] too, so choice.r is false and the other registers
    // can still go out.
    SendChoice choice;
    choice.prescaler = o.steps[StepPrescaler] && !refused[StepPrescaler];
    choice.status = o.steps[StepStatus] && !refused[StepStatus];
    choice.n = o.steps[StepN] && !refused[StepN];
    choice.r = o.steps[StepR] && !refused[StepR];
    const SendOutcome outcome = panel.send(choice);
    const RatioTable& ratios = panel.ratioTable();
    for (const SendOutcome::Sent& t : outcome.sent) {
        if (o.wordsOnly) {
            std::printf("0x%06x\n", static_cast<unsigned>(t.word.value));
            continue;
        }
        QString extra;
        if (t.word.reg == Register::Prescaler)
            extra = QStringLiteral("ratio ") + ratios.label(panel.state().ratioIndex).trimmed();
        else if (t.word.reg == Register::LongStatus || t.word.reg == Register::ShortStatus)
            extra = statusExtra(panel.tables(), panel.state().statusWord,
                                t.word.reg == Register::LongStatus);
        std::printf("%s\n", transferLine(t.word, extra).c_str());
    }
    const PortResult& failed = outcome.failed;
    const QStringList& problems = outcome.problems;
    // A register export that did not reach its file must not look done.
    const bool outputLost = std::fflush(stdout) != 0 || std::ferror(stdout);
    // Copied at once, because later library calls may change errno.
    const int outputError = errno;

    // From here on nothing sets status back to ExitOk once a failure is recorded. Continuing
    // instead of returning lets the user see the lost output, the port failure and the refused
    // counters together.
    int status = ExitOk;
    // A register left out for an unreadable value gives exit status 1 even if the others were
    // sent.
    for (bool r : refused)
        if (r)
            status = ExitNotAllSent;
    if (outputLost) {
        complain(QStringLiteral("cannot write the standard output: ") +
                 QString::fromLocal8Bit(std::strerror(outputError)));
        status = ExitNotAllSent;
    }
    if (!failed.ok) {
        complain(QStringLiteral("the transfer stopped: ") + QString::fromStdString(failed.message));
        status = ExitNotAllSent;
    }
    for (const QString& p : problems) {
        complain(QStringLiteral("not sent: ") + p);
        status = ExitNotAllSent;
    }

    // Only a chip that took every word can be waited for.
    if (o.waitLockMs >= 0 && status == ExitOk) {
        const LockReading lock = panel.waitForLock(static_cast<int>(o.waitLockMs));
        if (lock.state == LockState::Locked) {
            // With --words stdout must hold nothing but words, so success shows in the exit status
            // alone.
            if (!o.wordsOnly) {
                std::printf("locked\n");
                std::fflush(stdout);
            }
        } else {
            complain(QString::fromStdString(lock.reason));
            // Status 3 is kept for a chip seen unlocked; any other outcome that is not a lock
            // gives status 1.
            status = lock.state == LockState::Unlocked ? ExitNotLocked : ExitNotAllSent;
        }
    }

    if (vcd) {
        // Holds pointers into outcome.sent, so outcome must outlive the call to vcdDocument. After
        // a port failure the file holds the transfers listed as sent.
        std::vector<VcdTransfer> transfers;
        for (const SendOutcome::Sent& t : outcome.sent)
            transfers.push_back({t.samples.data(), static_cast<int>(t.samples.size())});
        const std::string doc = vcdDocument(transfers.data(), static_cast<int>(transfers.size()),
                                            panel.device().port.lineRole);
        bool written = vcd->write(doc.data(), static_cast<qint64>(doc.size())) ==
                       static_cast<qint64>(doc.size());
        // commit puts the temporary file in place under the final name. It is the left operand so
        // that it runs even after a short write, and the && keeps the earlier failure. A plain
        // QFile is no QSaveFile, so the cast gives null and a flush takes its place.
        if (auto* whole = qobject_cast<QSaveFile*>(vcd.get()))
            written = whole->commit() && written;
        else
            written = vcd->flush() && written;
        if (!written) {
            complain(QStringLiteral("cannot write the waveform file ") + o.vcdPath +
                     QStringLiteral(": ") + vcd->errorString());
            // Replaces ExitNotLocked as well: a lost waveform file takes precedence over a chip
            // that did not lock.
            status = ExitNotAllSent;
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    int exitCode = ExitOk;
    switch (parseArguments(argc, argv, o, &exitCode)) {
    case Parsed::Done:
    case Parsed::Failed:
        return exitCode;
    case Parsed::Run:
        break;
    }
    return run(o);
}
