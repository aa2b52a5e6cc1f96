// SPDX-License-Identifier: GPL-3.0-or-later
#include "send_sweep.h"

#include "common/end_signals.h"
#include "panel/panel.h"
#include "panel/sweep.h"
#include "plan/frequency_text.h"
#include "settings/plan_settings.h"
#include "settings/profile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

using namespace sweep;

// Turns the sweep options of the command line into steps and plays them on a panel.
// takeSweepOption collects each option as text in a SweepCommand, sweepCommandProblem judges the
// combination, and applyPlanOverrides writes the reference and spacing into a profile.
// runSweepCommand parses the texts, builds one step list whatever the kind, has Sweep check it and
// runs it on a Qt event loop until the end callback quits. It relies on sweepCommandProblem having
// passed, since it reads a range's dwell without testing that there is one.
const char kSweepUsage[] =
    "\nFrequencies and sweeps (only N and R are sent, the rest as the chip holds it):\n"
    "  quorax-send [--ref F] [--spacing F] --frequency F SETTINGS-FILE\n"
    "  quorax-send [...] --sweep START STOP STEP --dwell T SETTINGS-FILE\n"
    "  quorax-send [...] --list FILE [--dwell T] SETTINGS-FILE\n"
    "  --frequency F       plan F and send N, then R\n"
    "  --sweep START STOP STEP  step from START to STOP (included when on a step)\n"
    "  --list FILE         a hop list: one \"frequency[,dwell]\" a line, # comments\n"
    "  --dwell T           how long each step holds (10ms, 0.5s, 250us; a bare number is s)\n"
    "  --repeat N          go through the steps N times (default 1)\n"
    "  --continuous        go through them until stopped\n"
    "  --skip-unreachable  leave out steps the counters cannot reach instead of refusing\n"
    "  --ref F, --spacing F  plan with these instead of the file's [Plan] Reference, Spacing\n"
    "Each step sends N, and R when it changes, on deadlines of a monotonic clock. Ctrl-C or\n"
    "SIGTERM stops after the transfer under way. Exit status: 0 every step went out, 1 not\n"
    "every step did (stopped, skipped, unreachable, the port failed), 2 as above.\n";

namespace {

constexpr char kProgram[] = "quorax-send";
constexpr int kExitOk = 0;
constexpr int kExitNotAllSent = 1;
constexpr int kExitUsage = 2;
constexpr qint64 kListMaxBytes = 16 * 1024 * 1024; // far more than kMaxSteps lines need

// Writes to standard error, so that standard output carries nothing but the step lines or the
// register words.
void complain(const QString& text) {
    std::fprintf(stderr, "%s: %s\n", kProgram, text.toLocal8Bit().constData());
}

QString people(plan::MicroHz f) {
    return QString::fromStdString(plan::formatFrequency(f));
}

} // namespace

// Matches whole names, so "=VALUE" must be cut off first. The list has to agree with the branches
// of takeSweepOption: a name in only one of the two is either never offered to it or refused by
// it.
bool isSweepOption(const std::string& name) {
    for (const char* n : {"--frequency", "--sweep", "--list", "--dwell", "--repeat", "--continuous",
                          "--skip-unreachable", "--ref", "--spacing"})
        if (name == n)
            return true;
    return false;
}

// On return *i stands on the last argument taken, not past it, so the caller's own loop increment
// moves on to the next option. An example: --sweep at index 2 leaves *i at 5.
bool takeSweepOption(const char* name, const char* eq, int argc, char** argv, int* i,
                     SweepCommand& c, QString* error) {
    const std::string n = name;
    // Takes the text after "=" when there is one, else the next argument as it stands, even when
    // that begins with a dash.
    const auto value = [&](QString* out) {
        if (eq) {
            *out = QString::fromLocal8Bit(eq + 1);
            return true;
        }
        if (*i + 1 >= argc) {
            *error = QStringLiteral("option %1 needs a value").arg(QLatin1String(name));
            return false;
        }
        *out = QString::fromLocal8Bit(argv[++*i]);
        return true;
    };
    // The three kinds share one field, so a second one is refused, and so is the same one given
    // twice. Options such as --dwell have no such guard: the last one given wins.
    const auto kind = [&](SweepCommand::Kind k) {
        if (c.kind != SweepCommand::None) {
            *error = QStringLiteral("give one of --frequency, --sweep and --list, once");
            return false;
        }
        c.kind = k;
        return true;
    };
    const auto flag = [&](bool& target) {
        if (eq) {
            *error = QStringLiteral("option %1 takes no value").arg(QLatin1String(name));
            return false;
        }
        target = true;
        return true;
    };
    if (n == "--frequency")
        return kind(SweepCommand::Frequency) && value(&c.frequency);
    if (n == "--list")
        return kind(SweepCommand::List) && value(&c.listPath);
    if (n == "--sweep") {
        if (eq) {
            *error = QStringLiteral("--sweep takes three values: --sweep START STOP STEP");
            return false;
        }
        // The last of the three values sits at *i + 3, which must still be below argc: with
        // --sweep at index 2, argc has to be at least 6. This is tested before anything is taken,
        // so *i does not move on failure.
        if (*i + 3 >= argc) {
            *error = QStringLiteral("--sweep needs START, STOP and STEP");
            return false;
        }
        if (!kind(SweepCommand::Range))
            return false;
        c.start = QString::fromLocal8Bit(argv[++*i]);
        c.stop = QString::fromLocal8Bit(argv[++*i]);
        c.step = QString::fromLocal8Bit(argv[++*i]);
        return true;
    }
    if (n == "--dwell")
        return value(&c.dwell);
    if (n == "--ref")
        return value(&c.reference);
    if (n == "--spacing")
        return value(&c.spacing);
    if (n == "--repeat") {
        QString text;
        if (!value(&text))
            return false;
        bool ok = false;
        c.repeat = text.trimmed().toInt(&ok);
        // toInt clears ok for text that is no number and for one beyond int, such as 3000000000.
        // Zero and negative counts parse, so they need the second test.
        if (!ok || c.repeat < 1) {
            *error = QStringLiteral("--repeat: \"%1\" is no count of 1 or more").arg(text);
            return false;
        }
        return true;
    }
    if (n == "--continuous")
        return flag(c.continuous);
    if (n == "--skip-unreachable")
        return flag(c.skipUnreachable);
    *error = QString();
    // An empty error with a false result means that the name is not a sweep option; a bad value
    // also returns false but leaves its reason in *error.
    return false;
}

QString sweepCommandProblem(const SweepCommand& c) {
    if (c.kind == SweepCommand::None) {
        // Repeat is compared with its default, so an explicit "--repeat 1" looks the same as none
        // and passes here and in the tests below.
        if (!c.dwell.isEmpty() || !c.reference.isEmpty() || !c.spacing.isEmpty() || c.continuous ||
            c.skipUnreachable || c.repeat != 1)
            return QStringLiteral("--dwell, --repeat, --continuous, --skip-unreachable, --ref and "
                                  "--spacing go with --frequency, --sweep or --list");
        return {};
    }
    // runSweepCommand dereferences the dwell of a range on the strength of this test. A list may
    // do without one.
    if (c.kind == SweepCommand::Range && c.dwell.isEmpty())
        return QStringLiteral("--sweep needs --dwell");
    if (c.kind == SweepCommand::Frequency &&
        (!c.dwell.isEmpty() || c.continuous || c.repeat != 1 || c.skipUnreachable))
        return QStringLiteral("--frequency sends one frequency: --dwell, --repeat, --continuous "
                              "and --skip-unreachable go with --sweep or --list");
    if (c.continuous && c.repeat != 1)
        return QStringLiteral("--repeat and --continuous exclude each other");
    return {};
}

// Must act on the profile before the panel is loaded from it, as runSweepCommand only validates
// these two texts and never applies them. They are stored here unparsed.
void applyPlanOverrides(Profile& profile, const SweepCommand& c) {
    if (c.reference.isEmpty() && c.spacing.isEmpty())
        return;
    // Reads the whole plan section and writes it back, so a value that was not overridden keeps
    // what the file gave.
    PlanSettings plan = readPlanSettings(profile);
    if (!c.reference.isEmpty())
        plan.reference = c.reference;
    if (!c.spacing.isEmpty())
        plan.spacing = c.spacing;
    applyPlanSettings(profile, plan);
}

int runSweepCommand(Panel& panel, const SweepCommand& c) {
    // Complains and yields status 2 in one expression, for the exits where nothing has been sent
    // yet.
    const auto usage = [](const QString& text) {
        complain(text);
        return kExitUsage;
    };
    // The reference and spacing, as given, must be frequencies: a typo never plans with the
    // file's values instead.
    for (const QString* f : {&c.reference, &c.spacing}) {
        std::string why;
        if (!f->isEmpty() && !plan::parseFrequency(f->toStdString(), &why))
            return usage(
                (f == &c.reference ? QStringLiteral("--ref: ") : QStringLiteral("--spacing: ")) +
                QString::fromStdString(why));
    }
    // Stays empty when --dwell was not given, which a list treats differently from a range.
    std::optional<Micros> dwell;
    if (!c.dwell.isEmpty()) {
        QString why;
        dwell = parseDuration(c.dwell.toStdString(), &why);
        if (!dwell)
            return usage(QStringLiteral("--dwell: ") + why);
    }
    // Puts the option's name before the parser's reason, so the user sees which of several
    // frequencies was wrong.
    const auto frequency = [](const QString& text, const char* what, QString* error) {
        std::string why;
        const std::optional<plan::MicroHz> f = plan::parseFrequency(text.toStdString(), &why);
        if (!f)
            *error = QLatin1String(what) + QStringLiteral(": ") + QString::fromStdString(why);
        return f;
    };

    StepList list;
    QString error;
    switch (c.kind) {
    case SweepCommand::None:
        return kExitOk;
    case SweepCommand::Frequency: {
        const std::optional<plan::MicroHz> f = frequency(c.frequency, "--frequency", &error);
        if (!f)
            return usage(error);
        // The dwell is only a placeholder here; it is replaced further down, once the check has
        // told how long the transfers take.
        list.steps.push_back({*f, 0, 0});
        break;
    }
    case SweepCommand::Range: {
        const std::optional<plan::MicroHz> start = frequency(c.start, "--sweep START", &error);
        // Each value is parsed only if the one before it was good. So error keeps the first
        // failure, and step has a value only when all three do, which makes the one test below
        // enough.
        const std::optional<plan::MicroHz> stop =
            start ? frequency(c.stop, "--sweep STOP", &error) : std::nullopt;
        const std::optional<plan::MicroHz> step =
            stop ? frequency(c.step, "--sweep STEP", &error) : std::nullopt;
        if (!step)
            return usage(error);
        list = stepsFromRange(*start, *stop, *step, *dwell);
        break;
    }
    case SweepCommand::List: {
        QFile file(c.listPath);
        const QFileInfo info(c.listPath);
        // Ends with status 2 like any other unusable value, naming the path along with the reason.
        const auto unreadable = [&c, &usage](const QString& why) {
            return usage(QStringLiteral("cannot read the list %1: %2").arg(c.listPath, why));
        };
        if (!info.exists())
            return unreadable(QStringLiteral("no such file"));
        if (!info.isFile())
            return unreadable(QStringLiteral("not a regular file"));
        if (!file.open(QIODevice::ReadOnly))
            return unreadable(file.errorString());
        // Tested before readAll, which would otherwise bring the whole file into memory. The limit
        // comes to 16777216 bytes.
        if (file.size() > kListMaxBytes)
            return usage(QStringLiteral("the list %1 is larger than %2 bytes")
                             .arg(c.listPath)
                             .arg(kListMaxBytes));
        list = stepsFromCsv(file.readAll(), dwell.value_or(0), c.listPath);
        break;
    }
    }
    // Both range and list report through the same error list. All of its entries are printed, so a
    // hop list with several bad lines can be mended in one go.
    if (!list.errors.isEmpty()) {
        for (const QString& e : list.errors)
            complain(e);
        return kExitUsage;
    }

    // QCoreApplication keeps references to argc and argv for its whole life, so they are static
    // rather than temporaries. The application is declared before the sweep and is therefore
    // destroyed after it.
    static int argc = 1;
    static char name[] = "quorax-send";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Sweep s(panel);
    s.setSteps(list.steps);
    Check check = s.check();
    // The message follows "quorax-send: " on the line, so its first letter is made small.
    if (!check.error.isEmpty())
        return usage(check.error.left(1).toLower() + check.error.mid(1));
    if (c.kind == SweepCommand::Frequency) {
        // One frequency holds for as long as its transfers take.
        list.steps.front().dwell = check.shortestDwell;
        s.setSteps(list.steps);
        // Checked again because the first result was worked out for the placeholder dwell; the
        // tests below must judge the new one.
        check = s.check();
    }

    Sweep::Options o;
    o.repeat = c.repeat;
    o.continuous = c.continuous;
    o.skipUnreachable = c.skipUnreachable;
    // Comes before the unreachable test, so a dwell that is too short gives status 2 even when
    // steps could be skipped.
    if (!check.shortDwells.isEmpty()) {
        complain(
            QStringLiteral("the shortest possible dwell is %1 (one step's transfers on %2)")
                .arg(formatDuration(check.shortestDwell), adapterWords(panel.state().adapter)));
        for (const QString& d : listed(check.shortDwells))
            complain(d);
        return kExitUsage;
    }
    // Without --skip-unreachable a single unreachable step keeps the whole run from starting. With
    // it the run goes on as long as one step can be sent, and the skipped ones still make the
    // final status 1.
    if (!check.unreachable.isEmpty()) {
        for (const QString& u : listed(check.unreachable))
            complain(
                (c.skipUnreachable ? QStringLiteral("skipped: ") : QStringLiteral("not sent: ")) +
                (c.kind == SweepCommand::Frequency ? u.section(QStringLiteral(": "), 1) : u));
        if (!c.skipUnreachable || check.sendable == 0) {
            if (c.kind != SweepCommand::Frequency)
                complain(c.skipUnreachable ? QStringLiteral("no step can be reached")
                                           : QStringLiteral("nothing sent; --skip-unreachable "
                                                            "leaves those steps out"));
            return kExitNotAllSent;
        }
    }

    // A signal stops the run between transfers, never inside one.
    bool signalled = false;
    // Declared after the sweep and the flag that its handler refers to, so it is destroyed before
    // them.
    EndSignals stopper;
    QObject::connect(&stopper, &EndSignals::ended, &stopper, [&s, &signalled](int) {
        signalled = true;
        s.stop();
    });

    // A local copy that the step callback refers to; it has to live until exec() returns.
    const std::vector<PlannedStep> planned = s.planned();
    const bool wordsOnly = c.wordsOnly;
    const bool one = c.kind == SweepCommand::Frequency;
    s.onStep([&planned, wordsOnly, one](const StepReport& r) {
        // A step that failed prints nothing, so a line on standard output stands for a step that
        // went out. The code below dereferences N and R on that basis.
        if (!r.ok)
            return;
        const plan::Plan& p = planned[static_cast<size_t>(r.index)].plan;
        // Not every plan has an A counter. The 0 only fills the argument, and the last flag tells
        // nWord whether there is an A at all.
        const RegisterWord n = nWord(static_cast<uint32_t>(*p.n),
                                     static_cast<uint32_t>(p.a.value_or(0)), p.a.has_value());
        if (wordsOnly) {
            // Pads to six digits, so 0x1234 prints as 0x001234. R gets a line only for the steps
            // that sent it.
            std::printf("0x%06x\n", static_cast<unsigned>(n.value));
            if (r.rSent)
                std::printf("0x%06x\n", static_cast<unsigned>(rWord(*p.r).value));
            return;
        }
        QString line = one ? QString() : QStringLiteral("step %1  ").arg(r.number);
        line += QStringLiteral("%1  R=%2 N=%3").arg(people(p.target)).arg(*p.r).arg(*p.n);
        if (p.a)
            line += QStringLiteral(" A=%1").arg(*p.a);
        line += r.rSent ? QStringLiteral("  (N and R sent)") : QStringLiteral("  (N sent)");
        std::printf("%s\n", line.toLocal8Bit().constData());
    });
    RunEnd end;
    // Keeps the result and leaves exec(); the status is worked out afterwards.
    s.onEnd([&end](const RunEnd& e) {
        end = e;
        QCoreApplication::quit();
    });
    QString why;
    if (!s.start(o, &why))
        return usage(why);
    QCoreApplication::exec();

    // Output is buffered, so a full disk may show only at the flush, while ferror remembers a
    // write that failed earlier.
    const bool outputLost = std::fflush(stdout) != 0 || std::ferror(stdout);
    int status = kExitOk;
    // For example, 5 steps a pass with --repeat 3 give 15. A continuous run has no total, and the
    // 0 makes a signal its normal end, with status 0.
    const int total = o.continuous ? 0 : o.repeat * s.stepsPerPass();
    if (outputLost) {
        complain(QStringLiteral("cannot write the standard output"));
        status = kExitNotAllSent;
    }
    if (end.reason == EndReason::Failed) {
        complain(QStringLiteral("the transfer stopped: ") + end.message);
        status = kExitNotAllSent;
    } else if (end.reason == EndReason::Stopped && signalled) {
        if (total > 0) {
            complain(QStringLiteral("stopped by a signal after %1 of %2 steps")
                         .arg(end.stepsSent)
                         .arg(total));
            status = kExitNotAllSent;
        }
    }
    // From here up the status only goes from 0 to 1 and is never set back, so any one shortfall
    // decides it.
    if (end.stepsSkipped > 0)
        status = kExitNotAllSent;
    return status;
}
