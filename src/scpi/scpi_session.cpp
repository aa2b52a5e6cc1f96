// SPDX-License-Identifier: GPL-3.0-or-later
#include "scpi/scpi_session.h"

#include "scpi/scpi_error.h"

#include <cctype>

namespace scpi {

namespace {

// The cast to unsigned char is needed: std::toupper is undefined for negative values, which a
// plain char above 127 may have.
std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// The short form of a mixed-case mnemonic: its upper-case letters ("FREQ" of "FREQuency").
std::string shortForm(std::string_view mixed) {
    // Drops only the letters a to z, so digits and other signs stay in the short form.
    std::string s;
    for (char c : mixed)
        if (!(c >= 'a' && c <= 'z'))
            s += c;
    return s;
}

// Accepts the long or the short form and nothing between: for "MINimum" that is MINIMUM and MIN,
// but not MINI. The parameter's value is compared as it stands and so must be in upper case
// already.
bool isWord(const Param& p, std::string_view longForm) {
    return p.kind == Param::Kind::Character &&
           (p.value == upper(longForm) || p.value == shortForm(longForm));
}

} // namespace

Call::Call(Session& session, const Unit& unit, std::vector<int> numbers)
    : s(session), u(unit), suffixes(std::move(numbers)) {}

// Replies gather in the session, and Session::run() joins them when the whole message has ended,
// even if a wait came between.
void Call::reply(std::string text) {
    s.replies.push_back(std::move(text));
}

// Records the error and, for codes -100 to -199, stops the rest of the message. After other
// errors, such as an execution error of the -200s, the next unit still runs.
void Call::fail(int code, std::string detail) {
    hasFailed = true;
    s.pushError(code, detail);
    if (code <= -100 && code > -200)
        s.stop = true;
}

// Tries the condition at once, so nothing waits when it already holds. Otherwise the session keeps
// it and calls it again with a new Call each time; it must use the Call it is given and not hold a
// reference to this one, which is gone by then.
void Call::waitUntil(std::function<bool(Call&)> done, bool polled) {
    if (done(*this))
        return;
    s.wait = std::move(done);
    // Kept so that the later Call objects give the condition the same header numbers.
    s.waitSuffixes = suffixes;
    s.waitPolled = polled;
}

// Checks the number of parameters before a handler reads them. On false the error is already
// recorded, and the handler just returns.
bool Call::expect(size_t min, size_t max) {
    if (count() < min) {
        fail(MissingParameter, u.header);
        return false;
    }
    if (count() > max) {
        // params[max] is the first one too many, and exists because count() is larger than max.
        fail(ParameterNotAllowed, u.header + " " + u.params[max].text);
        return false;
    }
    return true;
}

// Reads a whole number from MINimum, MAXimum, a non-decimal or a decimal parameter. On nullopt the
// error has been recorded by fail(), so callers add none of their own.
std::optional<long long> Call::integer(size_t i, long long min, long long max) {
    const Param& p = param(i);
    if (isWord(p, "MINimum"))
        return min;
    if (isWord(p, "MAXimum"))
        return max;
    long long v = 0;
    if (p.kind == Param::Kind::NonDecimal) {
        // Compared as unsigned before the cast, since a value above the largest long long would
        // turn negative and could slip under max.
        if (p.integer > static_cast<uint64_t>(max)) {
            fail(DataOutOfRange,
                 p.text + " is outside " + std::to_string(min) + " to " + std::to_string(max));
            return std::nullopt;
        }
        v = static_cast<long long>(p.integer);
    } else if (p.kind == Param::Kind::Numeric) {
        if (!p.suffix.empty()) {
            fail(SuffixNotAllowed, p.text);
            return std::nullopt;
        }
        const std::optional<std::string> d = decimalText(p.value, 0);
        // No text at all counts as out of range, while a decimal point left in it, as in 1.5,
        // means an illegal value.
        if (!d || d->find('.') != std::string::npos) {
            fail(d ? IllegalParameterValue : DataOutOfRange, p.text + " is no whole number");
            return std::nullopt;
        }
        const bool negative = (*d)[0] == '-';
        const std::string digits = negative ? d->substr(1) : *d;
        // Eighteen digits always fit a long long, so std::stoll cannot throw; longer numbers are
        // refused as out of range.
        if (digits.size() > 18) {
            fail(DataOutOfRange,
                 p.text + " is outside " + std::to_string(min) + " to " + std::to_string(max));
            return std::nullopt;
        }
        v = std::stoll(digits);
        if (negative)
            v = -v;
    } else {
        fail(DataTypeError, p.text + " is not a number");
        return std::nullopt;
    }
    if (v < min || v > max) {
        fail(DataOutOfRange,
             p.text + " is outside " + std::to_string(min) + " to " + std::to_string(max));
        return std::nullopt;
    }
    return v;
}

// Takes ON and OFF as words, and 1 and 0 as numbers without a suffix. Another number is an illegal
// value; anything else has the wrong type.
std::optional<bool> Call::boolean(size_t i) {
    const Param& p = param(i);
    if (isWord(p, "ON"))
        return true;
    if (isWord(p, "OFF"))
        return false;
    if (p.kind == Param::Kind::Numeric && p.suffix.empty()) {
        if (const std::optional<std::string> d = decimalText(p.value, 0)) {
            if (*d == "0")
                return false;
            if (*d == "1")
                return true;
        }
        fail(IllegalParameterValue, p.text + " is neither 0 nor 1");
        return std::nullopt;
    }
    fail(DataTypeError, p.text + " is not ON, OFF, 1 or 0");
    return std::nullopt;
}

// Returns the position in the list, so the order of choices is part of the caller's contract. The
// first match wins when two choices share a short form.
std::optional<size_t> Call::choice(size_t i, std::initializer_list<std::string_view> choices) {
    const Param& p = param(i);
    if (p.kind != Param::Kind::Character) {
        fail(DataTypeError, p.text);
        return std::nullopt;
    }
    size_t index = 0;
    for (std::string_view c : choices) {
        if (isWord(p, c))
            return index;
        ++index;
    }
    std::string names;
    // The message names the short forms only, for example "MIN, MAX".
    for (std::string_view c : choices)
        names += (names.empty() ? "" : ", ") + shortForm(c);
    fail(IllegalParameterValue, p.text + " is not one of " + names);
    return std::nullopt;
}

std::optional<std::string> Call::text(size_t i) {
    const Param& p = param(i);
    if (p.kind != Param::Kind::String) {
        fail(DataTypeError, p.text + " is not a quoted string");
        return std::nullopt;
    }
    return p.value;
}

// Returns the number as decimal text scaled to the unit, or the word in its long form: MIN comes
// back as "MINIMUM". With limitsAllowed, the caller must therefore test for the three words before
// it reads digits.
std::optional<std::string> Call::quantity(size_t i, std::string_view unit, bool limitsAllowed) {
    const Param& p = param(i);
    if (p.kind == Param::Kind::Character && limitsAllowed) {
        for (std::string_view w : {"MINimum", "MAXimum", "DEFault"})
            if (isWord(p, w))
                return upper(w);
    }
    if (p.kind != Param::Kind::Numeric) {
        fail(DataTypeError, p.text + " is not a number");
        return std::nullopt;
    }
    // The exponent comes from the suffix measured against the unit; a suffix that does not fit the
    // unit gives none.
    const std::optional<int> exponent = suffixExponent(p.suffix, unit);
    if (!exponent) {
        fail(InvalidSuffix, p.text);
        return std::nullopt;
    }
    std::optional<std::string> d = decimalText(p.value, *exponent);
    if (!d)
        fail(DataOutOfRange, p.text);
    return d;
}

// Cuts the pattern into nodes. "SYSTem:ERRor[:NEXT]" becomes SYST and ERR, both required, and an
// optional NEXT. An empty handler means that this form, set or query, does not exist.
void CommandTable::add(std::string_view pattern, Handler set, Handler query) {
    Entry e;
    e.pattern = std::string(pattern);
    e.set = std::move(set);
    e.query = std::move(query);
    std::string_view rest = pattern;
    if (!rest.empty() && rest[0] == '*') {
        e.common = true;
        rest.remove_prefix(1);
    }
    bool optional = false;
    std::string word;
    const auto flush = [&] {
        // Signs that follow each other, as in "[:", end an empty word, which must not become a
        // node.
        if (word.empty())
            return;
        PatternNode n;
        n.optional = optional;
        // A # at the end marks a mnemonic that may carry a number; it is taken off so that both
        // forms hold the bare name.
        if (word.back() == '#') {
            n.numbered = true;
            word.pop_back();
        }
        n.longForm = upper(word);
        n.shortForm = shortForm(word);
        e.nodes.push_back(std::move(n));
        word.clear();
    };
    for (char c : rest) {
        if (c == '[') {
            // Ends the word before the bracket while the old flag still holds; at ']' likewise, so
            // that the word inside is still marked optional.
            flush();
            optional = true;
        } else if (c == ']') {
            flush();
            optional = false;
        } else if (c == ':') {
            flush();
        } else {
            word += c;
        }
    }
    // The last word has no sign after it to end it.
    flush();
    entries.push_back(std::move(e));
}

// Compares the pattern from node pi with the header from node ni, by recursion. An optional node
// is tried as present first and then as left out. It succeeds only when both sides are used up, so
// "SYST:ERR" matches "SYSTem:ERRor[:NEXT]" but "SYST" alone does not.
bool CommandTable::matches(const Entry& e, const std::vector<Node>& nodes, size_t pi, size_t ni,
                           std::vector<int>& suffixes) {
    if (pi == e.nodes.size())
        return ni == nodes.size();
    const PatternNode& p = e.nodes[pi];
    if (ni < nodes.size()) {
        const Node& n = nodes[ni];
        const bool name = n.mnemonic == p.longForm || n.mnemonic == p.shortForm;
        // A negative suffix means that none was given. A number on a node without # is no match.
        if (name && (p.numbered || n.suffix < 0)) {
            // Numbers added on a path that fails are cut off again, or the handler would get too
            // many.
            const size_t mark = suffixes.size();
            if (p.numbered)
                suffixes.push_back(n.suffix < 0 ? 1 : n.suffix);
            if (matches(e, nodes, pi + 1, ni + 1, suffixes))
                return true;
            suffixes.resize(mark);
        }
    }
    if (p.optional) {
        const size_t mark = suffixes.size();
        // A numbered node that is left out counts as 1, so each number keeps its place in the list
        // whichever way the header was written.
        if (p.numbered)
            suffixes.push_back(1);
        if (matches(e, nodes, pi + 1, ni, suffixes))
            return true;
        suffixes.resize(mark);
    }
    return false;
}

// The first entry that matches wins, in the order of add(). The handler returned points into the
// table, so the table must not be changed while the match is in use.
CommandTable::Match CommandTable::find(const Unit& unit) const {
    Match m;
    for (const Entry& e : entries) {
        if (e.common != unit.common)
            continue;
        const Handler& h = unit.query ? e.query : e.set;
        // Skipped and not refused, so another entry with the same header may supply the missing
        // form. If none does, run() reports an undefined header.
        if (!h)
            continue;
        std::vector<int> suffixes;
        if (matches(e, unit.nodes, 0, 0, suffixes)) {
            m.handler = &h;
            m.suffixes = std::move(suffixes);
            return m;
        }
    }
    return m;
}

std::vector<std::string> CommandTable::patterns() const {
    std::vector<std::string> out;
    for (const Entry& e : entries)
        out.push_back(e.pattern);
    return out;
}

Session::Session(const CommandTable& t) : table(t) {}

// Starts a message from its first unit. It must not be called while the session waits, as that
// would throw away the wait and the replies gathered so far; Server::runLines() tests blocked()
// first.
std::string Session::execute(std::string_view line) {
    message = parseMessage(line);
    next = 0;
    wait = nullptr; // a new message comes only once the last one has ended
    replies.clear();
    stop = false;
    return run();
}

std::string Session::resume() {
    // This belongs to *OPC, which does not hold up the session, so it is done whether or not a
    // unit waits.
    if (opcArmed && !operationBusy()) {
        opcArmed = false;
        esr |= kEsrOperationComplete;
    }
    return blocked() ? run() : std::string();
}

// Runs the units from next on. When one has to wait, it returns nothing and leaves next, the
// replies and the rest of the message in place, and resume() comes back to the same unit.
std::string Session::run() {
    for (; next < message.units.size() && !stop; ++next) {
        const Unit& u = message.units[next];
        if (wait) {
            // The waiting unit again: a new call, as the one that began the wait has returned.
            std::function<bool(Call&)> done = std::move(wait);
            // A moved-from std::function has no defined content, so it is emptied here; a wait
            // left set would make the next unit look like a waiting one.
            wait = nullptr;
            Call call(*this, u, waitSuffixes);
            if (!done(call)) {
                wait = std::move(done);
                return {};
            }
            // The handler is not called a second time: once its condition holds, the unit is
            // finished.
            continue;
        }
        const CommandTable::Match match = table.find(u);
        if (!match.handler) {
            pushError(UndefinedHeader, u.header);
            // The units after an unknown header are not carried out, but the replies of those
            // before it still go out.
            stop = true;
        } else {
            Call call(*this, u, match.suffixes);
            (*match.handler)(call);
            if (wait)
                return {}; // the handler waits: the rest of the message waits with it
        }
    }
    // A parse error comes last, after the units in front of it have run, and is left out when an
    // earlier error has stopped the message.
    if (message.error && !stop)
        pushError(message.error, message.errorDetail);
    message = {};
    next = 0;
    if (replies.empty())
        return {};
    std::string out;
    // Two queries in one message give one line, for example "0;1" and a LF. A message without
    // replies sends nothing, not even an empty line.
    for (const std::string& r : replies)
        out += (out.empty() ? "" : ";") + r;
    replies.clear();
    return out + "\n";
}

// Sets the event bit that goes with the hundreds of the code: -113 sets the command error bit,
// -222 the execution error bit. The bit and the log entry come even when the queue is full.
void Session::pushError(int code, const std::string& detail) {
    if (code <= -100 && code > -200)
        esr |= kEsrCommandError;
    else if (code <= -200 && code > -300)
        esr |= kEsrExecutionError;
    else if (code <= -300 && code > -400)
        esr |= kEsrDeviceError;
    else if (code <= -400 && code > -500)
        esr |= kEsrQueryError;
    if (errorLogged)
        errorLogged(errorEntry(code, detail));
    if (errors.size() < kErrorQueueSize)
        errors.push_back(errorEntry(code, detail));
    else
        errors.back() = errorEntry(QueueOverflow, {}); // the newest error is lost
}

// Takes out the oldest error. An empty queue answers with the entry for NoError, so a client can
// read until it sees that one.
std::string Session::nextError() {
    if (errors.empty())
        return errorEntry(NoError, {});
    std::string e = std::move(errors.front());
    errors.pop_front();
    return e;
}

// Worked out at each call from the queue, the event register and the two masks, so reading it
// clears nothing.
uint8_t Session::statusByte() const {
    uint8_t stb = 0;
    if (!errors.empty())
        stb |= kStbErrorQueue;
    if (esr & ese)
        stb |= kStbEventSummary;
    // Comes last, as it sums up the bits set above, and only those that sre lets through.
    if (stb & sre)
        stb |= kStbMasterSummary;
    return stb;
}

// Leaves the masks ese and sre as they are.
void Session::clearStatus() {
    errors.clear();
    esr = 0;
}

// Registers the commands that work on the session alone. They reach it through the Call, so one
// table can serve all sessions.
void addCommonCommands(CommandTable& t) {
    // Makes the set handler for either mask from a pointer to the member. The range 0 to 255 is
    // what makes the cast to uint8_t lossless.
    const auto mask = [](uint8_t Session::*field) {
        return [field](Call& c) {
            if (!c.expect(1, 1))
                return;
            if (const std::optional<long long> v = c.integer(0, 0, 255))
                c.session().*field = static_cast<uint8_t>(*v);
        };
    };
    const auto maskQuery = [](uint8_t Session::*field) {
        return [field](Call& c) {
            if (c.expect(0, 0))
                c.reply(std::to_string(c.session().*field));
        };
    };
    t.add("*CLS", [](Call& c) {
        if (c.expect(0, 0))
            c.session().clearStatus();
    });
    t.add("*ESE", mask(&Session::ese), maskQuery(&Session::ese));
    t.add("*SRE", mask(&Session::sre), maskQuery(&Session::sre));
    // The set form is left empty, so "*ESR" without a question mark is an undefined header.
    t.add("*ESR", {}, [](Call& c) {
        if (!c.expect(0, 0))
            return;
        c.reply(std::to_string(c.session().esr));
        // Reading the event register clears it, so the reply is made first.
        c.session().esr = 0;
    });
    t.add("*STB", {}, [](Call& c) {
        if (c.expect(0, 0))
            c.reply(std::to_string(c.session().statusByte()));
    });
    // A command's own transfers end with it; a sweep it starts runs on, and the session waits
    // at *OPC? and *WAI until it ends.
    t.add(
        "*OPC",
        [](Call& c) {
            if (!c.expect(0, 0))
                return;
            // While an operation runs, the bit is left for Session::resume() to set; the session
            // itself goes on with the next unit.
            if (c.session().operationBusy())
                c.session().setOperationCompleteLater();
            else
                c.session().esr |= kEsrOperationComplete;
        },
        [](Call& c) {
            if (!c.expect(0, 0))
                return;
            // Captures nothing and replies through w, since c is gone when the condition is tried
            // again. The reply is made only on the try that ends the wait, so "1" is sent once.
            c.waitUntil([](Call& w) {
                if (w.session().operationBusy())
                    return false;
                w.reply("1");
                return true;
            });
        });
    // Waits like *OPC? but gives no reply; units behind it in the same message are held until the
    // operation ends.
    t.add("*WAI", [](Call& c) {
        if (c.expect(0, 0))
            c.waitUntil([](Call& w) { return !w.session().operationBusy(); });
    });
    // Removes the error it reports, so each query gives the next one, while the count below leaves
    // the queue as it is.
    t.add("SYSTem:ERRor[:NEXT]", {}, [](Call& c) {
        if (c.expect(0, 0))
            c.reply(c.session().nextError());
    });
    t.add("SYSTem:ERRor:COUNt", {}, [](Call& c) {
        if (c.expect(0, 0))
            c.reply(std::to_string(c.session().errorCount()));
    });
    t.add("SYSTem:VERSion", {}, [](Call& c) {
        if (c.expect(0, 0))
            c.reply("1999.0");
    });
}

} // namespace scpi
