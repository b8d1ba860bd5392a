#include "DayCodec.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace vintrel {

using nlohmann::json;

namespace {

// ---- writing ---------------------------------------------------------------
// The text is built directly; going through a json tree cost several times as
// much for a day of a few hundred applications.

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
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
            return false;
        }
        if (end - p <= more) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int i = 2; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
        }
        p += more + 1;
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
// Events of the library's streaming parser go straight into a DayRecord. The
// parser checks the JSON itself (syntax, UTF-8, numbers, nothing after the
// end); this reader checks the shape. Returning false stops the parse.
class DayReader {
  public:
    using string_t = json::string_t;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using binary_t = json::binary_t;

    // Whether every required member was seen; meaningful after a full parse.
    bool complete() const { return hasApps_ && hasDate_; }
    DayRecord take() { return std::move(record_); }

    bool null() { return skipScalar(); }
    bool boolean(bool) { return skipScalar(); }
    bool number_float(number_float_t, const string_t&) { return skipScalar(); }
    bool binary(binary_t&) { return false; }
    bool number_unsigned(number_unsigned_t value) {
        if (value > static_cast<number_unsigned_t>(INT64_MAX)) return skipScalar();
        return number_integer(static_cast<int64_t>(value));
    }
    bool number_integer(number_integer_t value) {
        if (skip_ > 0) return true;
        switch (at_) {
            case At::Hours:
                entry_->hours.push_back(value);
                return true;
            case At::EntryMember:
                if (member_ != Member::Seconds) return skipScalar();
                entry_->seconds = value;
                seen_ |= kSeconds;
                at_ = At::Entry;
                return true;
            default:
                return skipScalar();
        }
    }
    bool string(string_t& value) {
        if (skip_ > 0) return true;
        if (at_ == At::TopMember && member_ == Member::Date) {
            record_.date = std::move(value);
            hasDate_ = true;
            at_ = At::Top;
            return true;
        }
        if (at_ == At::EntryMember && member_ == Member::Name) {
            entry_->name = std::move(value);
            seen_ |= kName;
            at_ = At::Entry;
            return true;
        }
        return skipScalar();
    }

    bool start_object(std::size_t) {
        if (skip_ > 0) return ++skip_, true;
        switch (at_) {
            case At::Start:
                at_ = At::Top;
                return true;
            case At::TopMember:
                if (member_ == Member::Apps) {
                    record_.apps.clear();  // a repeated "apps" replaces the first
                    hasApps_ = true;
                    at_ = At::Apps;
                    return true;
                }
                return startSkipping(At::Top);
            case At::AppMember:
                at_ = At::Entry;
                seen_ = 0;
                return true;
            case At::EntryMember:
                return startSkipping(At::Entry);
            default:
                return false;
        }
    }
    bool start_array(std::size_t) {
        if (skip_ > 0) return ++skip_, true;
        if (at_ == At::EntryMember && member_ == Member::Hours) {
            entry_->hours.clear();
            at_ = At::Hours;
            return true;
        }
        if (at_ == At::TopMember) return startSkipping(At::Top);
        if (at_ == At::EntryMember) return startSkipping(At::Entry);
        return false;
    }
    bool end_array() {
        if (skip_ > 0) return endSkipped();
        if (at_ != At::Hours) return false;
        seen_ |= kHours;
        at_ = At::Entry;
        return true;
    }
    bool end_object() {
        if (skip_ > 0) return endSkipped();
        switch (at_) {
            case At::Top:
                at_ = At::End;
                return true;
            case At::Apps:
                at_ = At::Top;
                return true;
            case At::Entry:
                at_ = At::Apps;
                return seen_ == (kHours | kName | kSeconds);
            default:
                return false;
        }
    }
    bool key(string_t& name) {
        if (skip_ > 0) return true;
        switch (at_) {
            case At::Top:
                member_ = name == "apps"   ? Member::Apps
                          : name == "date" ? Member::Date
                                           : Member::Other;
                at_ = At::TopMember;
                return true;
            case At::Apps:
                // A repeated bundle replaces the earlier entry.
                entry_ = &(record_.apps[std::move(name)] = AppEntry{});
                entry_->hours.clear();
                at_ = At::AppMember;
                return true;
            case At::Entry:
                member_ = name == "hours"     ? Member::Hours
                          : name == "name"    ? Member::Name
                          : name == "seconds" ? Member::Seconds
                                              : Member::Other;
                at_ = At::EntryMember;
                return true;
            default:
                return false;
        }
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    // Where the parser is: inside which object or array, or before a
    // member's value (the *Member states).
    enum class At { Start, Top, TopMember, Apps, AppMember, Entry, EntryMember, Hours, End };
    enum class Member { Apps, Date, Hours, Name, Seconds, Other };
    static constexpr unsigned kHours = 1, kName = 2, kSeconds = 4;

    // A scalar where the reader is: fine as the value of an ignored member,
    // a wrong type anywhere else.
    bool skipScalar() {
        if (skip_ > 0) return true;
        if ((at_ == At::TopMember || at_ == At::EntryMember) && member_ == Member::Other) {
            at_ = at_ == At::TopMember ? At::Top : At::Entry;
            return true;
        }
        return false;
    }
    bool startSkipping(At back) {
        if (member_ != Member::Other) return false;
        skip_ = 1;
        at_ = back;
        return true;
    }
    bool endSkipped() {
        --skip_;
        return true;
    }

    DayRecord record_;
    AppEntry* entry_ = nullptr;
    At at_ = At::Start;
    Member member_ = Member::Other;
    int skip_ = 0;  // depth inside the value of an ignored member
    unsigned seen_ = 0;
    bool hasApps_ = false;
    bool hasDate_ = false;
};

}  // namespace

std::optional<DayRecord> decodeDay(std::string_view text) {
    DayReader reader;
    if (!json::sax_parse(text.data(), text.data() + text.size(), &reader) || !reader.complete()) {
        return std::nullopt;
    }
    return reader.take();
}

}  // namespace vintrel
