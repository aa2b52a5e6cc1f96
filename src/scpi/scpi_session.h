// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command table and one client's session: matching headers against the table's patterns,
// the error queue and the IEEE 488.2 status bytes, and the common commands every instrument
// answers. Knows no chip: the panel binds its commands into a table.

#include "scpi/scpi_parser.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scpi {

class Session;

// One program message unit being carried out: its parameters, the header's numeric suffixes,
// and the way back to the client.
class Call {
public:
    Call(Session& session, const Unit& unit, std::vector<int> suffixes);

    const Unit& unit() const { return u; }
    Session& session() const { return s; }
    // The numeric suffix of the pattern's i-th '#' node: 1 where the client gave none.
    int suffix(size_t i = 0) const { return i < suffixes.size() ? suffixes[i] : 1; }
    size_t count() const { return u.params.size(); }
    const Param& param(size_t i) const { return u.params[i]; }

    // The answer to this query; several in one message are joined by ';'.
    void reply(std::string text);
    // Puts an error into the queue; a command error (-1xx) also ends the message.
    void fail(int code, std::string detail = {});
    bool failed() const { return hasFailed; }

    // Refuses the call (-109 or -108) unless it has from min to max parameters.
    bool expect(size_t min, size_t max);
    // An integer from min to max: a decimal number without suffix or fraction, #H/#Q/#B, or
    // MINimum / MAXimum. Fails with -104, -138, -222 or -224 and returns nullopt.
    std::optional<long long> integer(size_t i, long long min, long long max);
    // ON, OFF, 1 or 0.
    std::optional<bool> boolean(size_t i);
    // One of the choices, given in SCPI's mixed case ("SINGle"); answers the choice's index.
    std::optional<size_t> choice(size_t i, std::initializer_list<std::string_view> choices);
    // A quoted string.
    std::optional<std::string> text(size_t i);
    // A decimal number in a base unit ("HZ", "S"), as an exact decimal text without exponent
    // ("915025000"). MINimum, MAXimum and DEFault come back as those words in upper case when
    // allowed. Fails with -104, -131 or -222.
    std::optional<std::string> quantity(size_t i, std::string_view unit, bool limitsAllowed);

    // For a unit that cannot be done yet (*OPC? during a sweep, a wait for lock): done is
    // called now, and while it returns false the message stands at this unit and the client's
    // next messages wait behind it. The session calls done again at each resume() until it
    // returns true, having replied or failed. polled: nothing announces the condition (a line
    // that is only read), so the server resumes the session every few milliseconds; otherwise
    // it does when the table's busy operation ends.
    void waitUntil(std::function<bool(Call&)> done, bool polled = false);

private:
    friend class Session;
    Session& s;
    const Unit& u;
    std::vector<int> suffixes;
    bool hasFailed = false;
};

using Handler = std::function<void(Call&)>;

class CommandTable {
public:
    // pattern: SCPI's notation, long forms with the short form in upper case, optional nodes
    // in brackets, '#' for a numeric suffix: "[SOURce:]FREQuency[:CW]", "PLL:STATus:FIELd#",
    // "*IDN". set or query may be empty: that form of the header is undefined.
    void add(std::string_view pattern, Handler set, Handler query = {});

    struct Match {
        const Handler* handler = nullptr;
        std::vector<int> suffixes;
    };
    // The first entry whose pattern matches the unit's header and form; no handler when none.
    Match find(const Unit& unit) const;

    // Every pattern, in the order added: for a help listing and for tests.
    std::vector<std::string> patterns() const;

    // True while an operation started by a command is still under way (a sweep): *OPC?, *OPC
    // and *WAI then wait for it to end. Empty: every operation ends with its command.
    std::function<bool()> busy;

private:
    struct PatternNode {
        std::string longForm;  // upper case
        std::string shortForm; // upper case
        bool optional = false;
        bool numbered = false;
    };
    struct Entry {
        std::string pattern;
        bool common = false;
        std::vector<PatternNode> nodes;
        Handler set;
        Handler query;
    };
    static bool matches(const Entry& e, const std::vector<Node>& nodes, size_t pi, size_t ni,
                        std::vector<int>& suffixes);
    std::vector<Entry> entries;
};

// Adds *CLS, *ESE, *ESE?, *ESR?, *SRE, *SRE?, *STB?, *OPC, *OPC?, *WAI, SYSTem:ERRor[:NEXT]?,
// SYSTem:ERRor:COUNt? and SYSTem:VERSion?.
void addCommonCommands(CommandTable& table);

class Session {
public:
    explicit Session(const CommandTable& table);

    // Carries out one program message (the line without its terminator) and returns the
    // response message: the queries' answers joined by ';' and an LF, or empty.
    std::string execute(std::string_view line);
    // While blocked, the message stands at a unit that waits (Call::waitUntil); the client's
    // next messages wait too.
    bool blocked() const { return static_cast<bool>(wait); }
    // Blocked at a wait that the server has to look at every few milliseconds.
    bool polled() const { return blocked() && waitPolled; }
    // What a wait waits for may have come (the busy operation ended, or a poll): an *OPC given
    // meanwhile sets its bit once nothing is busy, and a blocked message goes on if its wait is
    // done. Its response message, or empty (still blocked, or no queries).
    std::string resume();
    // Whether the table's operation is under way.
    bool operationBusy() const { return table.busy && table.busy(); }
    // *OPC while busy: the bit is set when the operation ends.
    void setOperationCompleteLater() { opcArmed = true; }

    // The error queue: at most kErrorQueueSize entries; when it is full the last one becomes
    // -350,"Queue overflow".
    static constexpr size_t kErrorQueueSize = 16;
    void pushError(int code, const std::string& detail = {});
    std::string nextError();
    size_t errorCount() const { return errors.size(); }
    // Told of every error as it enters the queue, for a log.
    std::function<void(const std::string& entry)> errorLogged;

    // IEEE 488.2's standard event status register, its enable mask and the service request
    // enable mask.
    uint8_t esr = 0;
    uint8_t ese = 0;
    uint8_t sre = 0;
    uint8_t statusByte() const;
    void clearStatus();

private:
    friend class Call;
    const CommandTable& table;
    std::deque<std::string> errors;
    std::string run();
    std::vector<std::string> replies;
    bool stop = false; // a command error ends the message
    ParsedMessage message;
    size_t next = 0; // the unit of message to run next
    // The unit at next waits for this to be done (Call::waitUntil).
    std::function<bool(Call&)> wait;
    std::vector<int> waitSuffixes;
    bool waitPolled = false;
    bool opcArmed = false;
};

// The bits of the standard event status register.
inline constexpr uint8_t kEsrOperationComplete = 0x01;
inline constexpr uint8_t kEsrQueryError = 0x04;
inline constexpr uint8_t kEsrDeviceError = 0x08;
inline constexpr uint8_t kEsrExecutionError = 0x10;
inline constexpr uint8_t kEsrCommandError = 0x20;
// The bits of the status byte.
inline constexpr uint8_t kStbErrorQueue = 0x04;
inline constexpr uint8_t kStbEventSummary = 0x20;
inline constexpr uint8_t kStbMasterSummary = 0x40;

} // namespace scpi
