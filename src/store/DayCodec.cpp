#include "DayCodec.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace vintrel {

using nlohmann::json;

namespace {

// ---- writing ---------------------------------------------------------------
// The text is built directly; going through a json tree cost several times as
// much for a day of a few hundred applications.

// Length of the strict UTF-8 character (no overlong forms, no surrogates,
// nothing above U+10FFFF) that starts at p with a byte of 0x80 or above; 0 when
// the bytes there are no such character.
size_t utf8Length(const char* at, const char* end) {
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    const unsigned char c = *p;
    size_t more;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        more = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        more = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (size_t(end - at) <= more) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i <= more; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
    }
    return more + 1;
}

void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | code >> 18);
        out += char(0x80 | (code >> 12 & 0x3F));
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool isValidUtf8(std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const size_t length = utf8Length(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

// A JSON string: the standard escapes, "\/" for a slash, other bytes as they are.
void writeString(std::string& out, std::string_view s) {
    if (!isValidUtf8(s)) {
        // Rare: let the library put U+FFFD where the bytes are broken, then
        // escape its slashes (a '/' only occurs literally in its output).
        const std::string text = json(s).dump(-1, ' ', false, json::error_handler_t::replace);
        for (char c : text) {
            if (c == '/') out += '\\';
            out += c;
        }
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                    out.append(escape, sizeof escape);
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

void writeInt(std::string& out, int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

}  // namespace

std::string encodeDay(const DayRecord& record) {
    std::string out;
    out.reserve(64 + record.apps.size() * 224);
    out += R"({"apps":{)";
    bool first = true;
    for (const auto& [bundle, entry] : record.apps) {
        if (!first) out += ',';
        first = false;
        writeString(out, bundle);
        out += R"(:{"hours":[)";
        for (size_t h = 0; h < entry.hours.size(); ++h) {
            if (h > 0) out += ',';
            writeInt(out, entry.hours[h]);
        }
        out += R"(],"name":)";
        writeString(out, entry.name);
        out += R"(,"seconds":)";
        writeInt(out, entry.seconds);
        out += '}';
    }
    out += R"(},"date":)";
    writeString(out, record.date);
    out += '}';
    return out;
}

namespace {

// ---- reading ---------------------------------------------------------------
// A strict JSON reader cut to the day file's shape; the library's general
// parser took about 0.3 ms for a day of 200 applications. It accepts exactly
// the JSON the library accepts (the fuzz target checks this against it):
// RFC 8259 syntax, strict UTF-8, an optional byte order mark, nothing after
// the value. Members other than the five are skipped; a repeated member
// replaces the earlier one.
class DayParser {
  public:
    explicit DayParser(std::string_view text) : p_(text.data()), end_(p_ + text.size()) {}

    std::optional<DayRecord> day() {
        if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
        DayRecord record;
        bool hasApps = false, hasDate = false;
        const bool ok = object([&](const std::string& member) {
            if (member == "apps") {
                hasApps = true;
                record.apps.clear();
                return apps(record.apps);
            }
            if (member == "date") {
                hasDate = true;
                record.date.clear();
                return string(record.date);
            }
            return skipValue();
        });
        space();
        if (!ok || p_ != end_ || !hasApps || !hasDate) return std::nullopt;
        return record;
    }

  private:
    using Apps = std::map<std::string, AppEntry, std::less<>>;

    bool apps(Apps& apps) {
        return object([&](std::string& bundle) {
            AppEntry& entry = apps[std::move(bundle)];
            entry = AppEntry{};
            return this->entry(entry);
        });
    }

    bool entry(AppEntry& entry) {
        unsigned seen = 0;
        entry.hours.clear();
        const bool ok = object([&](const std::string& member) {
            if (member == "hours") {
                seen |= 1;
                entry.hours.clear();
                return hours(entry.hours);
            }
            if (member == "name") {
                seen |= 2;
                entry.name.clear();
                return string(entry.name);
            }
            if (member == "seconds") {
                seen |= 4;
                return integer(entry.seconds);
            }
            return skipValue();
        });
        return ok && seen == 7;
    }

    bool hours(std::vector<int64_t>& hours) {
        space();
        if (!take('[')) return false;
        space();
        if (take(']')) return true;
        do {
            space();
            int64_t value;
            if (!integer(value)) return false;
            hours.push_back(value);
            space();
        } while (take(','));
        return take(']');
    }

    // `{` members `}`, calling member(name) with the reader before each value.
    template <typename Member>
    bool object(Member&& member) {
        space();
        if (!take('{')) return false;
        space();
        if (take('}')) return true;
        std::string name;
        do {
            space();
            name.clear();
            if (!string(name)) return false;
            space();
            if (!take(':')) return false;
            space();
            if (!member(name)) return false;
            space();
        } while (take(','));
        return take('}');
    }

    // A JSON integer that fits 64 signed bits; fractions and exponents are
    // numbers of another type.
    bool integer(int64_t& value) {
        const bool negative = take('-');
        if (p_ == end_ || !isDigit(*p_)) return false;
        uint64_t magnitude = 0;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && isDigit(*p_)) {
                if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
                    __builtin_add_overflow(magnitude, uint64_t(*p_ - '0'), &magnitude)) {
                    return false;
                }
                ++p_;
            }
        }
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        const uint64_t limit = uint64_t(INT64_MAX) + (negative ? 1 : 0);
        if (magnitude > limit) return false;
        value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
        return true;
    }

    bool number() {
        take('-');
        if (p_ == end_ || !isDigit(*p_)) return false;
        if (!take('0')) digits();
        if (take('.') && !digits()) return false;
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }

    bool digits() {
        const char* start = p_;
        while (p_ != end_ && isDigit(*p_)) ++p_;
        return p_ != start;
    }

    bool string(std::string& out) {
        if (!take('"')) return false;
        for (;;) {
            const char* run = p_;
            while (p_ != end_ && plain(*p_)) ++p_;
            out.append(run, p_);
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                ++p_;
                if (!escape(out)) return false;
            } else if (c >= 0x80) {
                const size_t length = utf8Length(p_, end_);
                if (length == 0) return false;
                out.append(p_, length);
                p_ += length;
            } else {
                return false;  // a control character
            }
        }
    }

    bool escape(std::string& out) {
        if (p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        uint32_t code;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a lone low surrogate
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, code);
        return true;
    }

    bool hex4(uint32_t& code) {
        if (end_ - p_ < 4) return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            int digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                return false;
            }
            code = code << 4 | uint32_t(digit);
        }
        return true;
    }

    // Any value, checked but not kept. Iterative, so deep nesting cannot
    // exhaust the stack.
    bool skipValue() {
        std::string open;  // the brackets still to close, innermost last
        std::string scratch;
        for (;;) {
            space();
            bool done = true;  // a whole value was just read
            if (take('{') || take('[')) {
                const char kind = p_[-1];
                space();
                if (!take(kind == '{' ? '}' : ']')) {
                    open += kind;
                    if (kind == '{' && !skipName(scratch)) return false;
                    done = false;
                }
            } else if (p_ != end_ && *p_ == '"') {
                scratch.clear();
                if (!string(scratch)) return false;
            } else if (p_ != end_ && (*p_ == '-' || isDigit(*p_))) {
                if (!number()) return false;
            } else if (!literal("true") && !literal("false") && !literal("null")) {
                return false;
            }
            while (done) {
                if (open.empty()) return true;
                space();
                if (take(',')) {
                    if (open.back() == '{' && !skipName(scratch)) return false;
                    done = false;
                } else if (take(open.back() == '{' ? '}' : ']')) {
                    open.pop_back();
                } else {
                    return false;
                }
            }
        }
    }

    bool skipName(std::string& scratch) {
        space();
        scratch.clear();
        if (!string(scratch)) return false;
        space();
        return take(':');
    }

    bool literal(std::string_view word) {
        if (size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    void space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    bool take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    // Bytes copied as they are: not the end quote, not an escape, not a
    // control character, not part of a multi-byte character.
    static bool plain(char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x80 && u != '"' && u != '\\';
    }

    const char* p_;
    const char* end_;
};

}  // namespace

std::optional<DayRecord> decodeDay(std::string_view text) {
    return DayParser(text).day();
}

}  // namespace vintrel
