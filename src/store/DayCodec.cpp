#include "DayCodec.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>

namespace vintrel {

namespace {

// ---- writing ---------------------------------------------------------------
// The text is built directly; going through a json tree cost several times as
// much for a day of a few hundred applications.

// The strict UTF-8 character (no overlong forms, no surrogates, nothing above
// U+10FFFF) that starts at `at` with a byte of 0x80 or above. When the bytes
// there hold one whole, `valid` is set and `length` is its length; otherwise
// `length` counts the bytes that begin one before the first that does not fit
// (at least 1), which together stand for one broken character.
struct Utf8Run {
    size_t length;
    bool valid;
};

Utf8Run utf8Run(const char* at, const char* end) {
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
        return {1, false};
    }
    const size_t available = size_t(end - at);
    for (size_t i = 1; i <= more; ++i) {
        if (i == available) return {i, false};
        const bool fits = i == 1 ? p[1] >= lo && p[1] <= hi : (p[i] & 0xC0) == 0x80;
        if (!fits) return {i, false};
    }
    return {more + 1, true};
}

bool isValidUtf8(std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const Utf8Run run = utf8Run(p, end);
        if (!run.valid) return false;
        p += run.length;
    }
    return true;
}

// The text with U+FFFD in place of each broken character, as most UTF-8
// decoders do it: one for every byte that cannot start a character, one for
// the start of a character cut short by a byte that does not fit.
std::string repairUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            out += *p++;
            continue;
        }
        const Utf8Run run = utf8Run(p, end);
        if (run.valid) {
            out.append(p, run.length);
        } else {
            out += "\xEF\xBF\xBD";
        }
        p += run.length;
    }
    return out;
}

// A JSON string: the standard escapes, "\/" for a slash, other bytes as they are.
void writeString(std::string& out, std::string_view s) {
    if (!isValidUtf8(s)) {
        writeString(out, repairUtf8(s));  // rare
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
// simdjson's on-demand reader walks the text once without building a tree.
// Every value is read through its typed accessor, including the ones that are
// not kept, so the file must be valid JSON throughout (RFC 8259 syntax, strict
// UTF-8, an optional byte order mark, nothing after the value; simdjson also
// refuses numbers beyond a double and exponents of 20 digits or more). A
// repeated member replaces the earlier one; a value of the wrong type refuses
// the file wherever it stands.

namespace od = simdjson::ondemand;

// Whether the container an on-demand iterator walks has a child still to come:
// its `!=` tells that, whatever it is compared with.
template <typename Iterator>
bool hasMore(const Iterator& it) {
    return it != it;
}

// Checks a value that is not kept. Nested arrays and objects are followed with
// a stack of their iterators, so deep nesting cannot exhaust the call stack.
bool checkIgnored(od::value value) {
    struct Open {
        bool isObject;
        bool started = false;  // the iterator points at the first child
        od::object_iterator field{};
        od::array_iterator element{};
    };
    std::vector<Open> open;
    for (;;) {
        od::json_type type;
        if (value.type().get(type)) return false;
        switch (type) {
            case od::json_type::object: {
                od::object object;
                if (value.get_object().get(object)) return false;
                Open level{true};
                if (object.begin().get(level.field)) return false;
                open.push_back(level);
                break;
            }
            case od::json_type::array: {
                od::array array;
                if (value.get_array().get(array)) return false;
                Open level{false};
                if (array.begin().get(level.element)) return false;
                open.push_back(level);
                break;
            }
            case od::json_type::string: {
                std::string_view text;
                if (value.get_string().get(text)) return false;
                break;
            }
            case od::json_type::number: {
                double number;
                if (value.get_double().get(number)) return false;
                break;
            }
            case od::json_type::boolean: {
                bool flag;
                if (value.get_bool().get(flag)) return false;
                break;
            }
            case od::json_type::null: {
                bool isNull;
                if (value.is_null().get(isNull) || !isNull) return false;
                break;
            }
            default:  // a token that starts no JSON value (simdjson 4 says so, 3 errs)
                return false;
        }
        // On to the next value still to check, closing finished containers.
        for (;;) {
            if (open.empty()) return true;
            Open& level = open.back();
            if (level.isObject) {
                if (level.started) ++level.field;
                level.started = true;
                if (!hasMore(level.field)) {
                    open.pop_back();
                    continue;
                }
                od::field field;
                std::string_view name;
                if ((*level.field).get(field) || field.unescaped_key().get(name)) return false;
                value = std::move(field).value();
            } else {
                if (level.started) ++level.element;
                level.started = true;
                if (!hasMore(level.element)) {
                    open.pop_back();
                    continue;
                }
                if ((*level.element).get(value)) return false;
            }
            break;
        }
    }
}

bool readInt(od::value& value, int64_t& out) {
    return !value.get_int64().get(out);
}

bool readString(od::value& value, std::string& out) {
    std::string_view text;
    if (value.get_string().get(text)) return false;
    out.assign(text);
    return true;
}

bool readHours(od::value& value, std::vector<int64_t>& hours) {
    od::array array;
    if (value.get_array().get(array)) return false;
    hours.clear();
    for (auto element : array) {
        int64_t seconds;
        if (element.get_int64().get(seconds)) return false;
        hours.push_back(seconds);
    }
    return true;
}

// Which of `names` the field's name is; names.size() for none. A name without
// escapes is compared where it stands in the text; any other is unescaped,
// which also checks it.
bool whichName(od::field& field, std::initializer_list<std::string_view> names, size_t& which) {
    const od::raw_json_string raw = field.key();
    which = 0;
    for (std::string_view name : names) {
        if (raw.unsafe_is_equal(name)) return true;
        ++which;
    }
    std::string_view name;
    if (field.unescaped_key().get(name)) return false;
    which = size_t(std::find(names.begin(), names.end(), name) - names.begin());
    return true;
}

bool readEntry(od::value& value, AppEntry& entry) {
    od::object object;
    if (value.get_object().get(object)) return false;
    entry.name.clear();
    entry.seconds = 0;
    entry.hours.clear();
    entry.hours.reserve(kHoursPerDay);
    unsigned seen = 0;
    for (auto member : object) {
        od::field field;
        size_t which;
        if (std::move(member).get(field) ||
            !whichName(field, {"hours", "name", "seconds"}, which)) {
            return false;
        }
        od::value& inner = field.value();
        bool ok;
        switch (which) {
            case 0:
                ok = readHours(inner, entry.hours);
                break;
            case 1:
                ok = readString(inner, entry.name);
                break;
            case 2:
                ok = readInt(inner, entry.seconds);
                break;
            default:
                ok = checkIgnored(inner);
        }
        if (!ok) return false;
        if (which < 3) seen |= 1u << which;
    }
    return seen == 7;
}

bool readApps(od::value& value, AppEntries& apps) {
    od::object object;
    if (value.get_object().get(object)) return false;
    apps.clear();
    for (auto member : object) {
        od::field field;
        std::string_view bundle;
        if (std::move(member).get(field) || field.unescaped_key().get(bundle)) return false;
        // Written files list the bundles sorted, so the end is the place.
        // Not AppEntry{}: its hours would be set to zero only to be cleared.
        const auto at = apps.emplace_hint(apps.end(), bundle, AppEntry{{}, 0, {}});
        if (!readEntry(field.value(), at->second)) return false;
    }
    return true;
}

// Whether nothing but white space follows the value just read. The raw text of
// a consumed document runs up to the next token, or to the end when there is
// none.
bool atEnd(od::document& document, std::string_view text) {
    std::string_view raw;
    return !document.raw_json().get(raw) && raw.data() + raw.size() == text.data() + text.size();
}

}  // namespace

// The parser's buffers grow with the text and are costly to make afresh; the
// text is copied with room after it, which the parser reads into.
struct DayReader::Buffers {
    od::parser parser;
    std::string text;
};

DayReader::DayReader() : buffers_(std::make_unique<Buffers>()) {}
DayReader::~DayReader() = default;
DayReader::DayReader(DayReader&&) noexcept = default;
DayReader& DayReader::operator=(DayReader&&) noexcept = default;

std::optional<DayRecord> DayReader::read(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::string& copy = buffers_->text;
    copy.assign(text);
    copy.append(simdjson::SIMDJSON_PADDING, '\0');
    const simdjson::padded_string_view padded(copy.data(), text.size(), copy.size());
    od::document document;
    od::object object;
    if (buffers_->parser.iterate(padded).get(document) || document.get_object().get(object)) {
        return std::nullopt;
    }
    DayRecord record;
    bool hasApps = false, hasDate = false;
    for (auto member : object) {
        od::field field;
        size_t which;
        if (std::move(member).get(field) || !whichName(field, {"apps", "date"}, which)) {
            return std::nullopt;
        }
        od::value& value = field.value();
        bool ok;
        if (which == 0) {
            hasApps = true;
            ok = readApps(value, record.apps);
        } else if (which == 1) {
            hasDate = true;
            ok = readString(value, record.date);
        } else {
            ok = checkIgnored(value);
        }
        if (!ok) return std::nullopt;
    }
    if (!hasApps || !hasDate || !atEnd(document, padded)) return std::nullopt;
    return record;
}

std::optional<DayRecord> decodeDay(std::string_view text) {
    return DayReader().read(text);
}

}  // namespace vintrel
