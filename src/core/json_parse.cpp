/*
 * Turns JSON text into a Value tree and records, for each value, the line and column of its last
 * byte. parse builds a fresh Parser, and its run drives one loop in parse_document. Scalars are
 * read directly. Each open array or object becomes a Frame on m_stack, which collects finished
 * values until its closing bracket pops it and hands the result to the frame below. Every helper
 * shares the cursor m_pos, the current line and that line's start offset. The first failure stores
 * its message in m_error and returns false up the chain.
 */
#include "core/json.hpp"

#include "core/hex.hpp"
#include "core/utf8.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace reelmint::json {

namespace {

// Reads one value without recursion: containers being filled live on an explicit stack, so hostile nesting
// can only hit the depth limit, never the thread's stack.
class Parser {
public:
    Parser(std::string_view text, DuplicateKeys dup)
        : m_text(text)
        , m_dup(dup)
    {
    }

    std::expected<Value, std::string> run()
    {
        Value result;
        // On failure the partly built tree is dropped, and only the message in m_error reaches the
        // caller, already carrying a line and column.
        if (!parse_document(result))
            return std::unexpected(std::move(m_error));
        return result;
    }

private:
    // One open container. Arrays fill items and objects fill members. key and key_end hold the
    // pending member's key from read_key until its value completes, and are then moved into the
    // Member.
    struct Frame {
        bool is_object = false;
        Array items;
        Object members;
        std::string key; // the key whose value is being read (objects)
        Position key_end;
    };

    std::string_view m_text;
    DuplicateKeys m_dup;
    // Byte offset of the cursor. Each helper reads at m_pos and advances it past what it consumed.
    std::size_t m_pos = 0;
    // 1-based line and the offset of that line's first byte. Only skip_whitespace advances them,
    // since a raw newline ends a number or literal and is rejected inside a string.
    std::uint32_t m_line = 1;
    std::size_t m_line_start = 0;
    std::string m_error;
    std::vector<Frame> m_stack;

    [[nodiscard]] bool at_end() const { return m_pos >= m_text.size(); }
    // Does not check bounds, so callers test at_end first.
    [[nodiscard]] char peek() const { return m_text[m_pos]; }

    // The position of the byte at `offset` (on the current line).
    [[nodiscard]] Position position_of(std::size_t offset) const
    {
        // Columns are 1-based: with m_line_start at 10, offset 12 gives column 3.
        return { m_line, static_cast<std::uint32_t>(offset - m_line_start + 1) };
    }

    // Failure at the byte under the cursor; at the end of the text, at the last byte read.
    bool fail(std::string_view what)
    {
        // At the end there is no byte under the cursor, so the column drops by one to name the
        // last byte read. For "[1," on one line, the EOF error reports column 3, the comma.
        const auto column = at_end() ? m_pos - m_line_start : m_pos - m_line_start + 1;
        return fail_at(what, { m_line, static_cast<std::uint32_t>(column) });
    }

    bool fail_at(std::string_view what, Position at)
    {
        m_error = std::string(what) + " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
        return false;
    }

    void skip_whitespace()
    {
        while (!at_end()) {
            const char c = peek();
            // Only '\n' starts a new line. '\r' is plain whitespace, so CRLF text counts each line
            // once.
            if (c == '\n') {
                ++m_line;
                m_line_start = m_pos + 1;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++m_pos;
        }
    }

    std::string_view eof_message() const
    {
        // The EOF message names the innermost open container, or a bare value when none is open.
        if (m_stack.empty())
            return "EOF while parsing a value";
        return m_stack.back().is_object ? "EOF while parsing an object" : "EOF while parsing a list";
    }

    bool parse_document(Value& result)
    {
        // Each pass reads the start of one value. A container opener pushes a frame and loops back
        // for its first element instead of recursing.
        for (;;) {
            // A value starts here.
            skip_whitespace();
            if (at_end())
                return fail(eof_message());
            Value v;
            const char c = peek();
            if (c == '[' || c == '{') {
                // Nesting depth is the number of open frames.
                if (m_stack.size() >= kMaxDepth)
                    return fail("recursion limit exceeded");
                const bool is_object = c == '{';
                ++m_pos;
                m_stack.emplace_back();
                m_stack.back().is_object = is_object;
                skip_whitespace();
                if (at_end())
                    return fail(eof_message());
                // An empty container closes at once and is treated as a finished value. Otherwise
                // the loop goes back for its first element, after reading the first key for
                // objects.
                if (peek() == (is_object ? '}' : ']')) {
                    v = close_container();
                } else {
                    if (is_object && !read_key())
                        return false;
                    continue;
                }
            } else if (!parse_scalar(v)) {
                return false;
            }

            // A value is complete: hand it to its container, closing containers as far as they end here.
            for (;;) {
                // With no open container, the finished value is the whole document, and anything
                // but whitespace after it is an error.
                if (m_stack.empty()) {
                    skip_whitespace();
                    if (!at_end())
                        return fail("trailing characters");
                    result = std::move(v);
                    return true;
                }
                // top is taken afresh on each pass because close_container pops the stack, which
                // invalidates earlier references.
                Frame& top = m_stack.back();
                // Moving top.key out leaves it unspecified; read_key clears it before reuse.
                if (top.is_object)
                    top.members.push_back(Member { std::move(top.key), std::move(v), top.key_end });
                else
                    top.items.push_back(std::move(v));
                skip_whitespace();
                if (at_end())
                    return fail(eof_message());
                const char next = peek();
                if (next == ',') {
                    ++m_pos;
                    skip_whitespace();
                    // A comma followed directly by the closing bracket is rejected. If the text
                    // ends instead, the next key or value read reports EOF.
                    if (!at_end() && peek() == (top.is_object ? '}' : ']'))
                        return fail("trailing comma");
                    if (top.is_object && !read_key())
                        return false;
                    break;
                }
                if (next == (top.is_object ? '}' : ']')) {
                    // Closing may also finish the enclosing container, so the loop hands the
                    // closed value to its parent. "[[1]]" closes twice here.
                    v = close_container();
                    continue;
                }
                return fail(top.is_object ? "expected `,` or `}`" : "expected `,` or `]`");
            }
        }
    }

    // At the closing bracket of the innermost container: consumes it and returns the finished value.
    Value close_container()
    {
        // A container's position is its closing bracket, in line with the last-byte positions of
        // scalars.
        const Position end = position_of(m_pos);
        ++m_pos;
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        if (!frame.is_object)
            return Value(Value::Data(std::move(frame.items)), end);
        // Otherwise every member is kept in source order, duplicates included.
        if (m_dup == DuplicateKeys::LastWins)
            keep_last_values(frame.members);
        return Value(Value::Data(std::move(frame.members)), end);
    }

    // Collapses repeated keys: each key keeps the slot and key_end of its first occurrence but the
    // value of its last, so {"a":1,"b":2,"a":3} becomes a:3, b:2.
    static void keep_last_values(Object& members)
    {
        // Fewer than two members cannot repeat a key.
        if (members.size() < 2)
            return;
        std::unordered_map<std::string_view, std::size_t> first;
        Object unique;
        unique.reserve(members.size());
        for (Member& m : members) {
            const auto it = first.find(m.key);
            if (it == first.end()) {
                unique.push_back(std::move(m));
                first.emplace(unique.back().key, unique.size() - 1);
            } else {
                unique[it->second].value = std::move(m.value);
            }
        }
        // The map's keys point into `unique`, whose strings do not move once reserved.
        members = std::move(unique);
    }

    // Reads `"key" :` for the innermost object, leaving the cursor before the value.
    bool read_key()
    {
        skip_whitespace();
        if (at_end())
            return fail(eof_message());
        if (peek() != '"')
            return fail("key must be a string");
        Frame& top = m_stack.back();
        // The previous member's key was moved out, so it is emptied before the new key is appended
        // into it.
        top.key.clear();
        if (!parse_string(top.key))
            return false;
        // key_end is the key's closing quote, used later to place errors about this member.
        top.key_end = position_of(m_pos - 1);
        skip_whitespace();
        if (at_end())
            return fail(eof_message());
        if (peek() != ':')
            return fail("expected `:`");
        ++m_pos;
        return true;
    }

    bool parse_scalar(Value& out)
    {
        // The first byte picks the kind. The caller has already ruled out end of text.
        const char c = peek();
        if (c == '"') {
            std::string s;
            if (!parse_string(s))
                return false;
            // A string's position is its closing quote.
            out = Value(Value::Data(std::move(s)), position_of(m_pos - 1));
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return parse_number(out);
        if (c == 't')
            return parse_literal("true", Value::Data(true), out);
        if (c == 'f')
            return parse_literal("false", Value::Data(false), out);
        if (c == 'n')
            return parse_literal("null", Value::Data(Null {}), out);
        return fail("expected value");
    }

    // Matches the word byte by byte: "tru" at end of text is an EOF error and "trux" an ident
    // error. Bytes after the word are not checked here, so "truex" fails later as trailing
    // characters or a missing separator.
    bool parse_literal(std::string_view word, Value::Data data, Value& out)
    {
        for (const char expected : word) {
            if (at_end())
                return fail("EOF while parsing a value");
            if (peek() != expected)
                return fail("expected ident");
            ++m_pos;
        }
        out = Value(std::move(data), position_of(m_pos - 1));
        return true;
    }

    [[nodiscard]] bool digit_here() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

    bool parse_number(Value& out)
    {
        // First scans the JSON number grammar, then converts the scanned text.
        const std::size_t start = m_pos;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++m_pos;
        }
        if (at_end())
            return fail("EOF while parsing a value");
        // A leading zero must stand alone, so "01" is rejected while "0.5" is not.
        if (peek() == '0') {
            ++m_pos;
            if (digit_here())
                return fail("invalid number");
        } else if (digit_here()) {
            while (digit_here())
                ++m_pos;
        } else {
            return fail("invalid number");
        }
        // integral stays true only without a fraction or exponent, so "1.0" and "1e2" become
        // doubles.
        bool integral = true;
        if (!at_end() && peek() == '.') {
            integral = false;
            ++m_pos;
            if (at_end())
                return fail("EOF while parsing a value");
            if (!digit_here())
                return fail("invalid number");
            while (digit_here())
                ++m_pos;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++m_pos;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                ++m_pos;
            if (at_end())
                return fail("EOF while parsing a value");
            if (!digit_here())
                return fail("invalid number");
            while (digit_here())
                ++m_pos;
        }
        const std::string_view text = m_text.substr(start, m_pos - start);
        const Position end = position_of(m_pos - 1);
        const char* first = text.data();
        const char* last = text.data() + text.size();

        // Integers first try an exact 64-bit type: uint64_t when non-negative, int64_t when
        // negative. "-0" is excluded so it becomes the double -0.0 and keeps its sign.
        if (integral && text != "-0") {
            if (!negative) {
                std::uint64_t u = 0;
                if (const auto r = std::from_chars(first, last, u); r.ec == std::errc {} && r.ptr == last) {
                    out = Value(Value::Data(u), end);
                    return true;
                }
            } else {
                std::int64_t i = 0;
                if (const auto r = std::from_chars(first, last, i); r.ec == std::errc {} && r.ptr == last) {
                    out = Value(Value::Data(i), end);
                    return true;
                }
            }
        }
        // Reached for non-integers and for integers that overflow 64 bits. The double parse checks
        // the range in both cases, so 18446744073709551616 passes and becomes a BigInteger below,
        // while an integer beyond double range fails.
        double d = 0;
        const auto r = std::from_chars(first, last, d);
        // from_chars leaves d untouched on out-of-range, so whether the number is too large or too
        // small is worked out from the text.
        if (r.ec == std::errc::result_out_of_range) {
            if (overflows(text)) {
                // The cursor returns to the number's first byte so the error column points at its
                // start.
                m_pos = start;
                return fail("number out of range");
            }
            d = negative ? -0.0 : 0.0; // too small for a double: it reads as zero
        } else if (r.ec != std::errc {} || r.ptr != last) {
            m_pos = start;
            return fail("invalid number");
        }
        // Integers outside 64 bits keep their exact decimal text. d served only as the range
        // check.
        if (integral && text != "-0") {
            out = Value(Value::Data(BigInteger { std::string(text) }), end);
            return true;
        }
        out = Value(Value::Data(d), end);
        return true;
    }

    // Whether a syntactically valid number that a double cannot hold is too large (rather than too small).
    static bool overflows(std::string_view text)
    {
        // Finds the decimal exponent of the first significant digit and calls it overflow when
        // positive: "1e400" gives 400 and overflows, "1e-400" gives -400 and reads as zero.
        if (!text.empty() && text.front() == '-')
            text.remove_prefix(1);
        const std::size_t e = text.find_first_of("eE");
        const std::string_view mantissa = text.substr(0, e);
        // Decimal exponent of the first significant digit of the mantissa.
        long long magnitude = 0;
        const std::size_t point = mantissa.find('.');
        const std::size_t int_len = point == std::string_view::npos ? mantissa.size() : point;
        const std::size_t first_nonzero = mantissa.find_first_not_of("0.");
        // An all-zero mantissa is never counted as overflow.
        if (first_nonzero == std::string_view::npos)
            return false;
        // "123.4" has int_len 3 and first_nonzero 0, giving 2. "0.005" has int_len 1 and
        // first_nonzero 4, giving -3.
        if (first_nonzero < int_len)
            magnitude = static_cast<long long>(int_len - first_nonzero) - 1;
        else
            magnitude = -static_cast<long long>(first_nonzero - int_len);
        if (e != std::string_view::npos) {
            std::string_view exp = text.substr(e + 1);
            bool exp_negative = false;
            if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) {
                exp_negative = exp.front() == '-';
                exp.remove_prefix(1);
            }
            long long value = 0;
            // The exponent is accumulated with a cap, so a very long exponent cannot overflow long
            // long.
            for (const char c : exp) {
                value = value * 10 + (c - '0');
                if (value > 1'000'000'000)
                    break;
            }
            magnitude += exp_negative ? -value : value;
        }
        return magnitude > 0;
    }

    // Reads four hex digits after "\u".
    bool read_hex4(std::uint32_t& out)
    {
        // Accumulates four hex digits, most significant first: "00e9" gives 0xE9. hex_value is
        // negative for a non-hex byte.
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                return fail("EOF while parsing a string");
            const int h = hex_value(peek());
            if (h < 0)
                return fail("invalid escape");
            out = out * 16 + static_cast<std::uint32_t>(h);
            ++m_pos;
        }
        return true;
    }

    // Encodes a code point as 1 to 4 UTF-8 bytes chosen by range: U+00E9 becomes 0xC3 0xA9. Code
    // points from parse_escape never exceed 0x10FFFF, so four bytes always suffice.
    static void append_utf8(std::string& out, std::uint32_t cp)
    {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // At the opening quote; leaves the cursor after the closing quote.
    bool parse_string(std::string& out)
    {
        ++m_pos;
        for (;;) {
            // Printable ASCII is copied in runs. The run stops at a quote, a backslash, a control
            // byte or a byte of 0x80 and up, which is handled below.
            const std::size_t run = m_pos;
            while (!at_end()) {
                const auto b = static_cast<unsigned char>(peek());
                if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80)
                    break;
                ++m_pos;
            }
            out.append(m_text, run, m_pos - run);
            if (at_end())
                return fail("EOF while parsing a string");
            const auto b = static_cast<unsigned char>(peek());
            if (b == '"') {
                ++m_pos;
                return true;
            }
            // Raw control bytes must be written as escapes. 0x7F is not in this range and passes
            // through.
            if (b < 0x20)
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            // A non-ASCII byte must start a whole valid UTF-8 sequence, which is copied unchanged.
            // A negative length marks an invalid one.
            if (b >= 0x80) {
                const std::ptrdiff_t len = utf8_sequence_length(m_text, m_pos);
                if (len < 0)
                    return fail("invalid unicode code point");
                out.append(m_text, m_pos, static_cast<std::size_t>(len));
                m_pos += static_cast<std::size_t>(len);
                continue;
            }
            if (!parse_escape(out))
                return false;
        }
    }

    // At the backslash of an escape.
    bool parse_escape(std::string& out)
    {
        // Steps over the backslash and then the escape letter, so the error paths below step back
        // one byte to report the letter or hex digit at fault.
        ++m_pos;
        if (at_end())
            return fail("EOF while parsing a string");
        const char c = peek();
        ++m_pos;
        switch (c) {
        case '"':
            out.push_back('"');
            return true;
        case '\\':
            out.push_back('\\');
            return true;
        case '/':
            out.push_back('/');
            return true;
        case 'b':
            out.push_back('\b');
            return true;
        case 'f':
            out.push_back('\f');
            return true;
        case 'n':
            out.push_back('\n');
            return true;
        case 'r':
            out.push_back('\r');
            return true;
        case 't':
            out.push_back('\t');
            return true;
        case 'u':
            break;
        default:
            --m_pos;
            return fail("invalid escape");
        }
        std::uint32_t cp = 0;
        if (!read_hex4(cp))
            return false;
        // A low surrogate is only valid right after a high one.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            --m_pos;
            return fail("lone trailing surrogate in hex escape");
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (m_text.substr(m_pos, 2) != "\\u") {
                if (m_pos > 0)
                    --m_pos;
                return fail("unexpected end of hex escape");
            }
            m_pos += 2;
            std::uint32_t low = 0;
            if (!read_hex4(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF) {
                --m_pos;
                return fail("lone leading surrogate in hex escape");
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        return true;
    }
};

} // namespace

// Each call uses a fresh Parser, so no state carries over between documents.
std::expected<Value, std::string> parse(std::string_view text, DuplicateKeys dup)
{
    return Parser(text, dup).run();
}

} // namespace reelmint::json
