// SPDX-License-Identifier: GPL-3.0-or-later
#include "scpi/scpi_parser.h"

#include "scpi/scpi_error.h"

#include <cctype>

namespace scpi {

namespace {

// Splits one SCPI line into units of header and parameters, and converts numbers and suffixes to
// exact decimal text and powers of ten. A single cursor moves forward through the line: the run
// loop reads a header, then its parameters, then a ';', and each parameter is read according to
// its first character. The first fault stops the loop, and its code and detail are copied into the
// result beside the units already finished. The number and suffix converters stand apart from the
// reader and work on plain text, such as a numeric parameter's value and suffix.
bool isSpace(char c) {
    // IEEE 488.2 white space: any control character but LF, and the space.
    return c == ' ' || (static_cast<unsigned char>(c) < 0x20 && c != '\n');
}
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Longest number accepted, in characters of its mantissa: more is no setting of any register.
constexpr size_t kMaxNumberDigits = 255;

// A one-pass reader for a single message. Each parsing method starts at pos and leaves it just
// behind what it took; on failure it returns false with error and detail set, and pos is then of
// no further use.
class Reader {
public:
    explicit Reader(std::string_view line) : s(line) {}

    ParsedMessage run() {
        ParsedMessage m;
        // Lives as long as the message, so in "SOUR:FREQ 1;POW 2" the second header is read as
        // SOUR:POW. It starts empty, which makes the first header start at the root.
        std::vector<Node> path; // the current path: where a relative header starts
        for (;;) {
            skipSpace();
            if (atEnd()) {
                // An empty message is nothing; a ';' before the end is accepted as nothing too.
                return m;
            }
            Unit u;
            if (!header(u, path)) {
                m.error = error;
                m.errorDetail = detail;
                return m;
            }
            if (!params(u)) {
                m.error = error;
                m.errorDetail = detail;
                return m;
            }
            // Reached only when header and parameters were both good, so a faulty unit is never
            // handed on half filled.
            m.units.push_back(std::move(u));
            skipSpace();
            if (atEnd())
                return m;
            if (s[pos] != ';')
                return fail(m, InvalidSeparator, std::string(1, s[pos]));
            // Only a ';' at the end is let through: in "A;;B" the second ';' reaches header()
            // where a letter is due, and gives SyntaxError.
            ++pos;
        }
    }

private:
    ParsedMessage fail(ParsedMessage& m, int code, std::string what) {
        m.error = code;
        m.errorDetail = std::move(what);
        return m;
    }
    // Returns false so that a parsing method can record its fault and leave in one statement.
    bool failed(int code, std::string what) {
        error = code;
        detail = std::move(what);
        return false;
    }
    bool atEnd() const { return pos >= s.size(); }
    void skipSpace() {
        while (!atEnd() && isSpace(s[pos]))
            ++pos;
    }

    // A mnemonic with its numeric suffix.
    bool mnemonic(Node& n) {
        // Takes letters, digits and '_' in one run, then splits the digits off its end: "OUTP2"
        // gives OUTP and 2, "A1B2" gives A1B and 2. The first character must be a letter, so the
        // name is never empty.
        const size_t start = pos;
        if (atEnd() || !isLetter(s[pos]))
            return failed(atEnd() || s[pos] >= 0x20 ? SyntaxError : InvalidCharacter,
                          std::string(s.substr(start, 12)));
        while (!atEnd() && (isLetter(s[pos]) || isDigit(s[pos]) || s[pos] == '_'))
            ++pos;
        size_t digits = pos;
        while (digits > start && isDigit(s[digits - 1]))
            --digits;
        const std::string_view name = s.substr(start, digits - start);
        const std::string_view number = s.substr(digits, pos - digits);
        // The length limit applies to the name alone; the numeric suffix has its own below.
        if (name.size() > kMaxMnemonic)
            return failed(MnemonicTooLong, std::string(s.substr(start, pos - start)));
        n.mnemonic = upper(name);
        if (!number.empty()) {
            // Six digits at most, leading zeros included, keep the value within 999999, so
            // std::stoi cannot overflow an int and throw.
            if (number.size() > 6)
                return failed(HeaderSuffixOutOfRange, std::string(s.substr(start, pos - start)));
            n.suffix = std::stoi(std::string(number));
        }
        return true;
    }

    // Needs a character at pos, which run() has checked. A common command neither uses nor changes
    // the path, so in "SOUR:FREQ 1;*WAI;POW 2" the last header still starts below SOUR.
    bool header(Unit& u, std::vector<Node>& path) {
        const size_t start = pos;
        if (s[pos] == '*') {
            ++pos;
            Node n;
            if (!mnemonic(n))
                return false;
            u.common = true;
            u.nodes.push_back(std::move(n));
        } else {
            bool absolute = false;
            if (s[pos] == ':') {
                absolute = true;
                ++pos;
            }
            // A leading ':' drops the current path; otherwise the new mnemonics are added to a
            // copy of it.
            std::vector<Node> nodes = absolute ? std::vector<Node>{} : path;
            for (;;) {
                Node n;
                if (!mnemonic(n))
                    return false;
                nodes.push_back(std::move(n));
                if (atEnd() || s[pos] != ':')
                    break;
                ++pos;
            }
            u.nodes = nodes;
            // The last mnemonic is the unit's own, the rest becomes the path: after A:B:C a
            // following D is read as A:B:D.
            nodes.pop_back();
            path = std::move(nodes);
        }
        if (!atEnd() && s[pos] == '?') {
            u.query = true;
            ++pos;
        }
        // Taken before the separator check, which quotes it. It keeps any '*', ':' and '?' that
        // were typed.
        u.header = std::string(s.substr(start, pos - start));
        // White space must part a header from its parameters: "FREQ?5" fails here with that text
        // as its detail.
        if (!atEnd() && !isSpace(s[pos]) && s[pos] != ';')
            return failed(HeaderSeparatorError, u.header + s[pos]);
        return true;
    }

    // A unit without parameters is valid. Otherwise it returns with pos at the end or on a ';',
    // which is left for run() to take.
    bool params(Unit& u) {
        skipSpace();
        if (atEnd() || s[pos] == ';')
            return true;
        for (;;) {
            Param p;
            if (!param(p))
                return false;
            u.params.push_back(std::move(p));
            skipSpace();
            if (atEnd() || s[pos] == ';')
                return true;
            if (s[pos] != ',')
                return failed(InvalidSeparator, std::string(s.substr(pos, 12)));
            ++pos;
            skipSpace();
            // After a comma a parameter must follow, so "1," and "1,,2" are both faults; the check
            // also ensures that param() has a character to look at.
            if (atEnd() || s[pos] == ';' || s[pos] == ',')
                return failed(SyntaxError, "a parameter is missing after ','");
        }
    }

    // The first character alone decides the data type, so a number must start with a digit, a sign
    // or a point, and a word with a letter.
    bool param(Param& p) {
        const size_t start = pos;
        const char c = s[pos];
        bool ok;
        if (isDigit(c) || c == '+' || c == '-' || c == '.')
            ok = numeric(p);
        else if (isLetter(c))
            ok = character(p);
        else if (c == '"' || c == '\'')
            ok = string(p);
        else if (c == '#')
            ok = hash(p);
        else if (c == '(')
            return failed(ExpressionDataNotAllowed, std::string(s.substr(pos, 12)));
        else
            return failed(c >= 0x20 ? SyntaxError : InvalidCharacter, std::string(1, c));
        if (ok)
            p.text = std::string(s.substr(start, pos - start));
        return ok;
    }

    // Reads sign, digits, exponent and suffix in that order. For "1 E 3 kHz" the value becomes
    // "1E3" and the suffix "KHZ".
    bool numeric(Param& p) {
        p.kind = Param::Kind::Numeric;
        const size_t start = pos;
        if (s[pos] == '+' || s[pos] == '-')
            ++pos;
        size_t digits = 0;
        while (!atEnd() && isDigit(s[pos])) {
            ++pos;
            ++digits;
        }
        if (!atEnd() && s[pos] == '.') {
            ++pos;
            while (!atEnd() && isDigit(s[pos])) {
                ++pos;
                ++digits;
            }
        }
        // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
        if (digits == 0)
            return failed(InvalidCharacterInNumber, std::string(s.substr(start, pos - start + 1)));
        // The exponent: white space may stand before the E and after it.
        size_t mark = pos;
        skipSpace();
        if (!atEnd() && (s[pos] == 'e' || s[pos] == 'E')) {
            // A separate cursor tries the exponent, so pos moves only once a digit has been found.
            size_t e = pos + 1;
            while (e < s.size() && isSpace(s[e]))
                ++e;
            if (e < s.size() && (s[e] == '+' || s[e] == '-'))
                ++e;
            if (e < s.size() && isDigit(s[e])) {
                while (e < s.size() && isDigit(s[e]))
                    ++e;
                pos = e;
                mark = pos;
            } else {
                pos = mark; // an E that starts a suffix ("EX"): no exponent
            }
        } else {
            pos = mark;
        }
        if (pos - start > kMaxNumberDigits)
            return failed(TooManyDigits, std::string(s.substr(start, 20)) + "...");
        // White space around the E is dropped because decimalText() accepts none.
        for (char ch : s.substr(start, pos - start))
            if (!isSpace(ch))
                p.value += ch;
        // The suffix, after optional white space.
        skipSpace();
        if (!atEnd() && (isLetter(s[pos]) || s[pos] == '/')) {
            const size_t from = pos;
            while (!atEnd() && (isLetter(s[pos]) || isDigit(s[pos]) || s[pos] == '/' ||
                                s[pos] == '.' || s[pos] == '-'))
                ++pos;
            // Any suffix of allowed characters and length is stored; whether it fits a unit is for
            // suffixExponent() to tell.
            if (pos - from > kMaxMnemonic)
                return failed(SuffixTooLong, std::string(s.substr(from, pos - from)));
            p.suffix = upper(s.substr(from, pos - from));
        } else {
            // Gives the white space back, so the parameter's text ends with its number.
            pos = mark;
        }
        if (!atEnd() && !isSpace(s[pos]) && s[pos] != ',' && s[pos] != ';')
            return failed(InvalidCharacterInNumber, std::string(s.substr(start, pos - start + 1)));
        return true;
    }

    // Unlike in a header, digits at the end stay part of the word: "ch1" gives the value "CH1".
    bool character(Param& p) {
        p.kind = Param::Kind::Character;
        const size_t start = pos;
        while (!atEnd() && (isLetter(s[pos]) || isDigit(s[pos]) || s[pos] == '_'))
            ++pos;
        if (pos - start > kMaxMnemonic)
            return failed(CharacterDataTooLong, std::string(s.substr(start, pos - start)));
        if (!atEnd() && !isSpace(s[pos]) && s[pos] != ',' && s[pos] != ';')
            return failed(InvalidCharacterData, std::string(s.substr(start, pos - start + 1)));
        p.value = upper(s.substr(start, pos - start));
        return true;
    }

    // The string ends with the kind of quote that opened it; the other kind is plain content, as
    // are ',' and ';'. A doubled quote stands for one, so 'it''s' yields it's.
    bool string(Param& p) {
        p.kind = Param::Kind::String;
        const char quote = s[pos++];
        for (;;) {
            if (atEnd())
                return failed(InvalidStringData, "the string has no closing quote");
            const char c = s[pos++];
            if (c == quote) {
                if (!atEnd() && s[pos] == quote) {
                    p.value += quote;
                    ++pos;
                    continue;
                }
                return true;
            }
            p.value += c;
        }
    }

    // Reads what follows '#': a letter H, Q or B in either case starts a number, a digit starts a
    // block of data.
    bool hash(Param& p) {
        const size_t start = pos;
        ++pos;
        if (atEnd())
            return failed(InvalidBlockData, "#");
        const char base = static_cast<char>(std::toupper(static_cast<unsigned char>(s[pos])));
        if (base == 'H' || base == 'Q' || base == 'B') {
            p.kind = Param::Kind::NonDecimal;
            const int radix = base == 'H' ? 16 : base == 'Q' ? 8 : 2;
            ++pos;
            size_t digits = 0;
            uint64_t v = 0;
            for (; !atEnd(); ++pos, ++digits) {
                const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[pos])));
                // 99 lies above every radix, so any other character ends the number, as does a
                // digit too large for the base, such as the 2 in "#B12".
                int d = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
                if (d >= radix)
                    break;
                // Tested before multiplying, since unsigned arithmetic would wrap unnoticed.
                // Sixteen F digits after #H just fit; a seventeenth gives DataOutOfRange.
                if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(radix))
                    return failed(DataOutOfRange, std::string(s.substr(start, pos - start + 1)));
                v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
            }
            if (digits == 0 || (!atEnd() && !isSpace(s[pos]) && s[pos] != ',' && s[pos] != ';'))
                return failed(InvalidCharacterInNumber,
                              std::string(s.substr(start, pos - start + 1)));
            p.integer = v;
            return true;
        }
        if (!isDigit(base))
            return failed(InvalidBlockData, std::string(s.substr(start, 3)));
        p.kind = Param::Kind::Block;
        // The digit tells how many digits of length follow: "#15HELLO" has one length digit, 5,
        // and then the five bytes HELLO.
        const int lengthDigits = base - '0';
        ++pos;
        if (lengthDigits == 0) {
            // The indefinite form runs to the end of the message.
            p.value = std::string(s.substr(pos));
            // Any ';' or ',' in the rest is data, so no further parameter or unit can follow this
            // form.
            pos = s.size();
            return true;
        }
        if (s.size() - pos < static_cast<size_t>(lengthDigits))
            return failed(InvalidBlockData, "the block's length is cut off");
        // At most nine digits are read, so the length stays below 10^9.
        size_t length = 0;
        for (int i = 0; i < lengthDigits; ++i) {
            if (!isDigit(s[pos]))
                return failed(InvalidBlockData, "the block's length holds a non-digit");
            length = length * 10 + static_cast<size_t>(s[pos++] - '0');
        }
        // Compares with what is left rather than adding to pos, so a large length cannot overflow
        // the sum.
        if (s.size() - pos < length)
            return failed(InvalidBlockData, "the block is shorter than its length");
        p.value = std::string(s.substr(pos, length));
        pos += length;
        return true;
    }

    // Only a view: the caller's line must outlive the reader. The results are copied into strings
    // and do not depend on it.
    std::string_view s;
    size_t pos = 0;
    int error = 0;
    std::string detail;
};

} // namespace

// A new reader for each call, so no path carries over from one message to the next.
ParsedMessage parseMessage(std::string_view line) {
    return Reader(line).run();
}

// Collects the digits without their point, notes where the point stood and moves it by the
// exponents, so no floating-point rounding occurs. "915.025" with exponent 6 gives digits 915025
// and point 3, moved to 9, hence 915025000.
std::optional<std::string> decimalText(std::string_view number, int exponent) {
    bool negative = false;
    size_t i = 0;
    if (i < number.size() && (number[i] == '+' || number[i] == '-'))
        negative = number[i++] == '-';
    std::string digits;
    int point = 0; // digits before the decimal point
    bool seenPoint = false;
    for (; i < number.size() && (isDigit(number[i]) || number[i] == '.'); ++i) {
        if (number[i] == '.') {
            if (seenPoint)
                return std::nullopt;
            seenPoint = true;
            continue;
        }
        digits += number[i];
        if (!seenPoint)
            ++point;
    }
    if (digits.empty())
        return std::nullopt;
    long long exp = exponent;
    if (i < number.size()) {
        if (number[i] != 'e' && number[i] != 'E')
            return std::nullopt;
        ++i;
        bool expNegative = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-'))
            expNegative = number[i++] == '-';
        if (i == number.size())
            return std::nullopt;
        long long e = 0;
        for (; i < number.size(); ++i) {
            if (!isDigit(number[i]))
                return std::nullopt;
            e = e * 10 + (number[i] - '0');
            // Stopping here keeps e small however many exponent digits follow, so it cannot
            // overflow.
            if (e > 1000)
                return std::nullopt;
        }
        exp += expNegative ? -e : e;
    }
    // Drop leading zeros of the integer part and trailing zeros of the whole.
    size_t lead = 0;
    // Each leading zero dropped moves the point one place left, even past the start: "0.005" ends
    // as digits 5 with point -2.
    while (lead < digits.size() && digits[lead] == '0') {
        ++lead;
        --point;
    }
    digits.erase(0, lead);
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    // A zero has no digits left; it returns before the sign is applied, so "-0" gives "0".
    if (digits.empty())
        return std::string("0");
    const long long decimalPoint = point + exp; // digits before the point in the result
    constexpr long long kLimit = 40;
    // Checks both sides before zeros are filled in, which also bounds the length of the result:
    // "1E39" has 40 integer digits and passes, "1E40" does not.
    if (decimalPoint > kLimit || decimalPoint < -kLimit ||
        static_cast<long long>(digits.size()) - decimalPoint > kLimit)
        return std::nullopt;
    std::string out = negative ? "-" : "";
    // The point may fall before the digits (5 at -2: 0.005), behind them (1 at 4: 1000) or among
    // them (12345 at 4: 1234.5).
    if (decimalPoint <= 0) {
        out += "0." + std::string(static_cast<size_t>(-decimalPoint), '0') + digits;
    } else if (decimalPoint >= static_cast<long long>(digits.size())) {
        out += digits + std::string(static_cast<size_t>(decimalPoint) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(decimalPoint)) + "." +
               digits.substr(static_cast<size_t>(decimalPoint));
    }
    return out;
}

std::optional<int> suffixExponent(std::string_view suffix, std::string_view unit) {
    const std::string s = upper(suffix);
    const std::string u = upper(unit);
    if (s.empty() || s == u)
        return 0;
    // Must come before the table, where the prefix M would make it 10^-3.
    if (u == "HZ" && s == "MHZ")
        return 6;
    // The suffix has to end in the unit and be longer than it, so a bare "K" is refused for "HZ".
    if (s.size() <= u.size() || s.compare(s.size() - u.size(), u.size(), u) != 0)
        return std::nullopt;
    const std::string prefix = s.substr(0, s.size() - u.size());
    struct Multiplier {
        const char* prefix;
        int exponent;
    };
    static constexpr Multiplier kMultipliers[] = {
        {"EX", 18}, {"PE", 15}, {"T", 12}, {"G", 9},   {"MA", 6},  {"K", 3},
        {"M", -3},  {"U", -6},  {"N", -9}, {"P", -12}, {"F", -15}, {"A", -18},
    };
    // The whole prefix is compared, so M and MA cannot be confused whatever their order in the
    // table.
    for (const Multiplier& m : kMultipliers)
        if (prefix == m.prefix)
            return m.exponent;
    return std::nullopt;
}

} // namespace scpi
