// SPDX-License-Identifier: GPL-3.0-or-later
// quorax-plan: the frequency planner on the command line, for scripts and quick answers.

#include "common/version.h"
#include "plan/frequency_text.h"
#include "plan/planner.h"
#include "settings/plan_settings.h"
#include "settings/profile.h"

#include <QFile>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace plan;

namespace {

// Reads a planning request from the command line, optionally filled in from a settings file's
// [Plan] section, runs makePlan once for each target and prints the result as text lines or one
// JSON array. parseArguments gathers the options into one Options value, and the planning loop in
// main copies its request and changes just the target. Wrong input is reported by throwing
// BadInput; main catches it before any plan is made and returns exit status 2. The settings file
// is read after the command line, because the options given decide which of its values are looked
// at.
constexpr int kExitReachable = 0;
constexpr int kExitUnreachable = 1;
constexpr int kExitBadInput = 2;
constexpr long long kMaxSweepPoints = 1'000'000;

constexpr char kUsage[] =
    "Usage: quorax-plan [--settings FILE] --ref F (--spacing F | --r R)\n"
    "                   [--type QD5501|QD5502] [--ratio auto|32|64|128] [--mode dual|single]\n"
    "                   [--vco-min F] [--vco-max F] [--prescaler-max F] [--counter-max F]\n"
    "                   [--json] FREQ... | --sweep START STOP STEP\n"
    "\n"
    "Finds the R, N and A counters that bring the PLL's output to each target frequency.\n"
    "f_pfd = f_ref / R; dual pre-amp mode: f_out = (P x N + A) x f_pfd with A <= N;\n"
    "single mode: f_out = P x N x f_pfd.\n"
    "\n"
    "  --ref F          reference frequency\n"
    "  --spacing F      channel spacing; R = F_ref / F must be a whole number\n"
    "  --r R            the R counter itself (1 to 65535), instead of --spacing\n"
    "  --type T         prescaler type, QD5501 (default) or QD5502\n"
    "  --ratio P        prescaler ratio P (P/P+1) or auto (default): the smallest the type\n"
    "                   offers that is exact, else the one with the smallest error\n"
    "  --mode M         pre-amp mode, dual (default) or single\n"
    "  --vco-min F      the VCO's lowest frequency\n"
    "  --vco-max F      the VCO's highest frequency\n"
    "  --prescaler-max F  the prescaler's maximum input frequency (f_vco)\n"
    "  --counter-max F  the N counter's maximum input frequency (f_vco / P); the automatic\n"
    "                   ratio never picks a P that puts more into it\n"
    "                   A target outside a limit is unreachable, and the reason names the\n"
    "                   limit. Each limit is a frequency, or none (the default): no limit.\n"
    "  --settings FILE  take the reference, the spacing and the limits from the [Plan]\n"
    "                   section of the settings file FILE (Reference, Spacing, VcoMin,\n"
    "                   VcoMax, PrescalerMax, CounterMax); an option given here wins over\n"
    "                   the file, and --r over its Spacing\n"
    "  --json           one JSON array of plans instead of one line per target\n"
    "  --sweep A B S    every target from A to B in steps of S\n"
    "  --help           this text\n"
    "  --version        the program's version\n"
    "\n"
    "Frequencies: a decimal number with an optional unit, e.g. 915.2MHz, \"12.5 kHz\", 10M,\n"
    "25k, 915200000 (hertz).\n"
    "Exit status: 0 every target reachable, 1 some target is not, 2 bad input or output\n"
    "that cannot be written.\n";

// The board's limits: each an option here and a key of the settings file's [Plan].
struct LimitOption {
    const char* option;
    QLatin1StringView key;
    // Pointers to members, so that one loop or lookup serves the four limits: text selects the
    // string the settings file holds, value the number in the request that it ends up in.
    QString PlanSettings::*text;
    MicroHz PlanRequest::*value;
};
constexpr LimitOption kLimits[] = {
    {"--vco-min", settings::kPlanVcoMinKey, &PlanSettings::vcoMin, &PlanRequest::vcoMin},
    {"--vco-max", settings::kPlanVcoMaxKey, &PlanSettings::vcoMax, &PlanRequest::vcoMax},
    {"--prescaler-max", settings::kPlanPrescalerMaxKey, &PlanSettings::prescalerMax,
     &PlanRequest::prescalerMax},
    {"--counter-max", settings::kPlanCounterMaxKey, &PlanSettings::counterMax,
     &PlanRequest::counterMax},
};

const LimitOption* limitOption(std::string_view option) {
    for (const LimitOption& l : kLimits)
        if (option == l.option)
            return &l;
    return nullptr;
}

// The have flags tell a value that was supplied from one still at its default, whether it came
// from the command line or, later, from the settings file. The sweep fields mean something only
// while sweep is set, and targets must then stay empty.
struct Options {
    PlanRequest request;
    std::optional<std::string> settingsPath;
    bool haveRef = false;
    bool haveSpacing = false;
    bool haveR = false;
    bool json = false;
    bool sweep = false;
    MicroHz sweepStart = 0, sweepStop = 0, sweepStep = 0;
    std::vector<MicroHz> targets;
};

struct BadInput {
    std::string message;
};

// Does not return: the exception unwinds to main, which prints the message and exits with status
// 2. Callers rely on this; frequencyArg, for example, dereferences its result right after the
// check.
[[noreturn]] void bad(std::string message) {
    throw BadInput{std::move(message)};
}

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lo(a[i]) != lo(b[i]))
            return false;
    }
    return true;
}

MicroHz frequencyArg(const std::string& option, const char* text) {
    std::string why;
    const std::optional<MicroHz> f = parseFrequency(text, &why);
    if (!f)
        bad(option + ": " + why);
    return *f;
}

// A limit: a frequency, or "none" for no limit (to lift one the settings file sets).
MicroHz limitArg(const std::string& option, const std::string& text) {
    // Zero stands for no limit in the request, and the VCO range check below skips a limit that is
    // zero. So "--vco-max None" yields 0 without reaching the frequency parser.
    return sameNoCase(text, "none") ? 0 : frequencyArg(option, text.c_str());
}

// A plain decimal number, nothing else.
std::optional<long long> wholeNumber(std::string_view text) {
    // Twelve digits at most give 999,999,999,999, which fits a long long, so the multiplication
    // below cannot overflow. Longer text is refused even if it is just leading zeros; a sign, a
    // space or a unit is refused by the digit test.
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Why the settings file at path cannot be used; empty when it was read whole.
std::string unusableFileReason(const Profile& p) {
    switch (p.state()) {
    case Profile::ReadState::Complete:
        return {};
    case Profile::ReadState::Missing:
        return p.readError().isEmpty() ? "no such file" : p.readError().toStdString();
    case Profile::ReadState::NotRegular:
        return "not a regular file";
    case Profile::ReadState::Unreadable:
        return p.readError().toStdString();
    case Profile::ReadState::TooLarge:
        return "larger than " + std::to_string(Profile::kMaxFileSize) +
               " bytes, so no settings file";
    }
    return "cannot be read";
}

// The settings file's [Plan] fills in what the command line left out, with the same reader
// as the window's Load. A value the command line replaces is not even read, as in
// quorax-send; an empty one is no value.
void takeSettings(Options& o, const std::set<std::string>& given, const std::string& path) {
    const Profile profile = Profile::read(QFile::decodeName(path.c_str()));
    if (const std::string why = unusableFileReason(profile); !why.empty())
        bad("cannot use the settings file " + path + ": " + why);
    const PlanSettings plan = readPlanSettings(profile);
    // Turns one [Plan] text into a frequency. Empty text gives nullopt, so the caller leaves its
    // default and its have flag untouched; text that cannot be parsed throws, with the key and the
    // path in the message.
    auto fromFile = [&](const QString& text, QLatin1StringView key) -> std::optional<MicroHz> {
        if (text.isEmpty())
            return std::nullopt;
        std::string why;
        const std::optional<MicroHz> f = parseFrequency(text.toStdString(), &why);
        if (!f)
            bad("[Plan] " + QString(key).toStdString() + " in " + path + ": " + why);
        return f;
    };
    if (!o.haveRef)
        if (const auto f = fromFile(plan.reference, settings::kPlanReferenceKey)) {
            o.request.reference = *f;
            o.haveRef = true;
        }
    // --r on the command line also shuts out the file's Spacing, since the two are alternative
    // ways to fix R. Without this test the request would hold both.
    if (!o.haveSpacing && !o.haveR)
        if (const auto f = fromFile(plan.spacing, settings::kPlanSpacingKey)) {
            o.request.spacing = *f;
            o.haveSpacing = true;
        }
    // given holds option names with any "=value" removed, so it matches the table's names.
    // "--vco-max none" counts as given, which is how it lifts a limit that the file sets.
    for (const LimitOption& l : kLimits)
        if (!given.count(l.option))
            if (const auto f = fromFile(plan.*(l.text), l.key))
                o.request.*(l.value) = *f;
}

Options parseArguments(int argc, char** argv) {
    Options o;
    // Kept as text until the loop is over, because the ratios on offer depend on the type, and
    // --type may come after --ratio.
    std::string ratioText = "auto";
    bool optionsEnd = false;
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // "-5M" is a (negative) frequency, not an option: let the reader say what is wrong.
        const bool looksNumeric =
            arg.size() >= 2 && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
        // Targets are whatever is no option: a word without a leading dash, a single "-" or an
        // empty argument, which the frequency parser then judges, and anything after "--".
        if (optionsEnd || arg.size() < 2 || arg[0] != '-' || looksNumeric) {
            o.targets.push_back(frequencyArg("target", argv[i]));
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        // --name=value is the same as --name value.
        std::optional<std::string> inlineValue;
        // Splits at the first "=", and just for names with two dashes: "--ref=10M" becomes the
        // name "--ref" and the value "10M". It must come before the duplicate check, so that
        // "--ref=10M --ref 20M" is seen as the same option twice.
        if (const size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        // A value given twice is a mistake in the command, not a choice of the last one.
        if (arg != "--json" && !given.insert(arg).second)
            bad(arg + " is given twice");
        // Gives the inline value if there is one, else takes the next argument and moves i past
        // it, whatever that argument looks like: in "--ref --json" the value is "--json". It must
        // be called once for an option, as a second call would take another argument.
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                bad(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--ref") {
            o.request.reference = frequencyArg(arg, value().c_str());
            o.haveRef = true;
        } else if (arg == "--spacing") {
            o.request.spacing = frequencyArg(arg, value().c_str());
            o.haveSpacing = true;
        } else if (arg == "--r") {
            const std::string v = value();
            const std::optional<long long> r = wholeNumber(v);
            if (!r || *r < kRMin || *r > kRMax)
                bad("--r: " + noRCounterText(v));
            o.request.r = static_cast<int>(*r);
            o.haveR = true;
        } else if (arg == "--type") {
            const std::string v = value();
            if (sameNoCase(v, kTypeQd5501Name))
                o.request.type = kTypeQd5501;
            else if (sameNoCase(v, kTypeQd5502Name))
                o.request.type = kTypeQd5502;
            else
                bad("--type: \"" + v + "\" is no prescaler type (QD5501 or QD5502)");
        } else if (const LimitOption* limit = limitOption(arg)) {
            o.request.*(limit->value) = limitArg(arg, value());
        } else if (arg == "--settings") {
            o.settingsPath = value();
            if (o.settingsPath->empty())
                bad("--settings needs a file name");
        } else if (arg == "--ratio") {
            ratioText = value();
        } else if (arg == "--mode") {
            const std::string v = value();
            if (sameNoCase(v, "dual"))
                o.request.mode = Mode::Dual;
            else if (sameNoCase(v, "single"))
                o.request.mode = Mode::Single;
            else
                bad("--mode: \"" + v + "\" is no pre-amp mode (dual or single)");
        } else if ((arg == "--json" || arg == "--sweep") && inlineValue) {
            // This branch has to stand before the two that follow, so that they never meet an
            // inline value; --sweep would otherwise drop it and read three further arguments.
            bad(arg == "--json" ? std::string("--json takes no value")
                                : std::string("--sweep takes START STOP STEP as three "
                                              "arguments, not after \"=\""));
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--sweep") {
            if (i + 3 >= argc)
                bad("--sweep needs START STOP STEP");
            o.sweep = true;
            o.sweepStart = frequencyArg("--sweep START", argv[++i]);
            o.sweepStop = frequencyArg("--sweep STOP", argv[++i]);
            o.sweepStep = frequencyArg("--sweep STEP", argv[++i]);
        } else {
            bad("unknown option " + arg);
        }
    }

    if (o.haveSpacing && o.haveR)
        bad("give --spacing or --r, not both");
    if (o.settingsPath)
        takeSettings(o, given, *o.settingsPath);
    // Called after the file had its chance, so the message can also say that its [Plan] lacks the
    // key. It ends in bad and does not return.
    auto missing = [&](const std::string& what, const char* key) {
        bad(what + " is missing" +
            (o.settingsPath ? ", and " + *o.settingsPath + "'s [Plan] has no " + key : ""));
    };
    if (!o.haveRef)
        missing("--ref", "Reference");
    if (!o.haveSpacing && !o.haveR)
        missing("--spacing or --r", "Spacing");
    const PlanRequest& q = o.request;
    // Tested on the merged request, so a --vco-min on the command line is also held against a
    // VcoMax from the file. A limit of zero means none and takes no part.
    if (q.vcoMin > 0 && q.vcoMax > 0 && q.vcoMin > q.vcoMax)
        bad("the VCO range is empty: its lowest frequency " + formatFrequency(q.vcoMin) +
            " is above its highest " + formatFrequency(q.vcoMax));
    if (sameNoCase(ratioText, "auto")) {
        o.request.ratio = 0;
    } else {
        const std::optional<long long> p = wholeNumber(ratioText);
        const auto offered = ratiosOf(o.request.type);
        bool found = false;
        for (int x : offered)
            found = found || (p && *p == x);
        if (!found)
            bad("--ratio: " + noRatioText(o.request.type, ratioText));
        o.request.ratio = static_cast<int>(*p);
    }
    if (o.sweep) {
        if (!o.targets.empty())
            bad("give target frequencies or --sweep, not both");
        if (o.sweepStop < o.sweepStart)
            bad("--sweep: STOP is below START");
        // The quotient is one less than the number of targets, hence >=. From 0 to 999,999 in
        // steps of 1 gives 999,999 and is allowed as a million targets; a STOP of 1,000,000 would
        // make a million and one and is refused.
        if ((o.sweepStop - o.sweepStart) / o.sweepStep >= kMaxSweepPoints)
            bad("--sweep: more than " + std::to_string(kMaxSweepPoints) + " targets");
    } else if (o.targets.empty()) {
        bad("no target frequency given");
    }
    return o;
}

std::string jsonFrequency(const std::optional<MicroHz>& f) {
    return f ? formatHz(*f) : "null";
}
std::string jsonInt(const std::optional<int>& v) {
    return v ? std::to_string(*v) : "null";
}
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

std::string jsonPlan(const Plan& p) {
    return "{\"target_hz\": " + formatHz(p.target) +
           ", \"reachable\": " + (p.reachable ? "true" : "false") + ", \"r\": " + jsonInt(p.r) +
           ", \"n\": " + jsonInt(p.n) + ", \"a\": " + jsonInt(p.a) + ", \"p\": " + jsonInt(p.p) +
           ", \"mode\": " + jsonString(modeName(p.mode)) +
           ", \"reached_hz\": " + jsonFrequency(p.reached) +
           ", \"error_hz\": " + jsonFrequency(p.error) + ", \"pfd_hz\": " + jsonFrequency(p.pfd) +
           ", \"reason\": " + jsonString(p.reason) +
           ", \"nearest_below_hz\": " + jsonFrequency(p.nearestBelow) +
           ", \"nearest_above_hz\": " + jsonFrequency(p.nearestAbove) + "}";
}

std::string textPlan(const Plan& p) {
    std::string line = formatHz(p.target) + " Hz";
    // A reachable plan must carry r, n, p, reached, error and errorMilliPpm, since they are
    // dereferenced unchecked. Just a may be absent and is then shown as "-".
    if (p.reachable) {
        line += "  R=" + std::to_string(*p.r) + " N=" + std::to_string(*p.n) +
                " A=" + (p.a ? std::to_string(*p.a) : std::string("-")) +
                " P=" + std::to_string(*p.p) + "  reached " + formatHz(*p.reached) + " Hz  error " +
                formatHz(*p.error) + " Hz (" + formatPpm(*p.errorMilliPpm) + ")";
        return line;
    }
    line += "  unreachable: " + p.reason;
    if (p.nearestBelow || p.nearestAbove) {
        line += "; nearest";
        if (p.nearestBelow)
            line.append(" ").append(formatHz(*p.nearestBelow)).append(" Hz below");
        if (p.nearestBelow && p.nearestAbove)
            line += ",";
        if (p.nearestAbove)
            line.append(" ").append(formatHz(*p.nearestAbove)).append(" Hz above");
    }
    return line;
}

} // namespace

int main(int argc, char** argv) {
    // Looks for --help and --version before any parsing, so they work beside arguments that would
    // be refused. The scan knows nothing of option values: "--settings --help" prints the help
    // too. After "--" they are left to parseArguments, which reads them as targets.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return kExitReachable;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quorax-plan %s\n", QUORAX_VERSION);
            return kExitReachable;
        }
    }
    Options o;
    try {
        o = parseArguments(argc, argv);
    } catch (const BadInput& e) {
        std::fprintf(stderr, "quorax-plan: %s\nTry 'quorax-plan --help'.\n", e.message.c_str());
        return kExitBadInput;
    }

    bool allReachable = true;
    bool first = true;
    std::string out;
    auto planOne = [&](MicroHz target) {
        PlanRequest q = o.request;
        q.target = target;
        const Plan p = makePlan(q);
        allReachable = allReachable && p.reachable;
        if (o.json) {
            // first, not an empty out, marks the start of the array, because out is also emptied
            // at each flush below.
            out += first ? "[\n  " : ",\n  ";
            out += jsonPlan(p);
        } else {
            out += textPlan(p) + "\n";
        }
        first = false;
        // Writes out once more than 65,536 bytes have gathered, so a sweep of a million targets
        // does not pile up in memory.
        if (out.size() > 1 << 16) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    };
    if (o.sweep)
        for (MicroHz f = o.sweepStart; f <= o.sweepStop; f += o.sweepStep) {
            planOne(f);
            // Leaves before f would pass STOP, so the sum never goes beyond it. From 10 to 25 in
            // steps of 10 plans 10 and 20: at 20 the 5 left are less than a step.
            if (o.sweepStop - f < o.sweepStep)
                break;
        }
    else
        for (MicroHz f : o.targets)
            planOne(f);
    if (o.json)
        out += first ? "[]\n" : "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "quorax-plan: cannot write the output\n");
        return kExitBadInput;
    }
    return allReachable ? kExitReachable : kExitUnreachable;
}
