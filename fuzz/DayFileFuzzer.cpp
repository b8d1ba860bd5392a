// Feeds arbitrary bytes to the day-file codec.
// - Whatever the reader accepts must come back unchanged through the writer
//   and the reader, and must be what a plain json-tree reader makes of it.
// - A reader kept from input to input must read each as a fresh one does.
// - The writer must give the same bytes as a plain json-tree writer, also for
//   names that are not valid UTF-8.
#include "DayCodec.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

using nlohmann::json;
using vintrel::DayRecord;

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s:\n%s\n", what, text.c_str());
    std::abort();
}

// The straightforward codec through a json tree, as a reference.
std::string referenceEncode(const DayRecord& record) {
    json apps = json::object();
    for (const auto& [bundle, entry] : record.apps) {
        apps[std::string(bundle)] = {
            {"hours", entry.hours}, {"name", entry.name}, {"seconds", entry.seconds}};
    }
    const json day = {{"apps", std::move(apps)}, {"date", record.date}};
    std::string escaped;
    for (char c : day.dump(-1, ' ', false, json::error_handler_t::replace)) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

bool isInt64(const json& v) {
    return v.is_number_integer() &&
           (!v.is_number_unsigned() || v.get<uint64_t>() <= uint64_t(INT64_MAX));
}

std::optional<DayRecord> referenceDecode(std::string_view text) {
    const json day = json::parse(text, nullptr, false);
    if (!day.is_object() || !day.contains("apps") || !day["apps"].is_object() ||
        !day.contains("date") || !day["date"].is_string()) {
        return std::nullopt;
    }
    DayRecord record{day["date"].get<std::string>(), {}};
    for (const auto& [bundle, e] : day["apps"].items()) {
        if (!e.is_object() || !e.contains("hours") || !e["hours"].is_array() ||
            !e.contains("name") || !e["name"].is_string() || !e.contains("seconds") ||
            !isInt64(e["seconds"])) {
            return std::nullopt;
        }
        vintrel::AppEntry entry{e["name"].get<std::string>(), e["seconds"].get<int64_t>(), {}};
        for (const json& h : e["hours"]) {
            if (!isInt64(h)) return std::nullopt;
            entry.hours.push_back(h.get<int64_t>());
        }
        record.apps.emplace(bundle, std::move(entry));
    }
    return record;
}

// With a repeated member name the two readers may differ (the
// codec stops at the first value of a wrong type, the tree keeps the last).
bool hasRepeatedKeys(std::string_view text) {
    std::vector<std::set<std::string>> open;
    bool repeated = false;
    json::parser_callback_t note = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) open.emplace_back();
        if (event == json::parse_event_t::object_end && !open.empty()) open.pop_back();
        if (event == json::parse_event_t::key && !open.empty() &&
            !open.back().insert(parsed.get<std::string>()).second) {
            repeated = true;
        }
        return true;
    };
    (void)json::parse(text, note, false);
    return repeated;
}

// simdjson refuses a number whose exponent has 20 digits or more (it reads
// exponents up to 19 digits), where the tree reads 1e-00000000000000000001 as
// 0.1 and 0e99999999999999999999 as 0. Such numbers are absurd in a day file.
bool hasLongExponent(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != 'e' && text[i] != 'E') continue;
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        const size_t digits = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j - digits >= 20) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The writer on raw bytes: escapes and U+FFFD replacement as the reference.
    DayRecord raw{std::string(text), {}};
    raw.apps.emplace(text,
                     vintrel::AppEntry{std::string(text), int64_t(size), {int64_t(size) - 64}});
    if (vintrel::encodeDay(raw) != referenceEncode(raw)) fail("writer differs", std::string(text));

    const auto day = vintrel::decodeDay(text);
    // A reader that has read the inputs before must read this one the same.
    static vintrel::DayReader reused;
    if (reused.read(text) != day) fail("a reused reader differs", std::string(text));
    const auto reference = referenceDecode(text);
    // The library also takes a NUL byte for the end of the text; the codec
    // does not accept anything after the value.
    const bool nulEnd = reference && !day && text.find('\0') != std::string_view::npos;
    if (day != reference && !hasRepeatedKeys(text) && !nulEnd && !hasLongExponent(text)) {
        fail("reader differs", std::string(text));
    }
    if (!day) return 0;

    const std::string written = vintrel::encodeDay(*day);
    if (written != referenceEncode(*day)) fail("writer differs", written);
    const auto again = vintrel::decodeDay(written);
    if (!again || *again != *day) fail("round trip changed the day", written);
    return 0;
}
