#include "DayCodec.h"

#include <nlohmann/json.hpp>

namespace vintrel {

using nlohmann::json;

std::string encodeDay(const DayRecord& record) {
    json apps = json::object();
    for (const auto& [bundle, entry] : record.apps) {
        apps[bundle] = {{"hours", entry.hours}, {"name", entry.name}, {"seconds", entry.seconds}};
    }
    const json day = {{"apps", std::move(apps)}, {"date", record.date}};
    std::string text = day.dump(-1, ' ', false, json::error_handler_t::replace);

    // A '/' can only occur inside a string in this output, so escaping every
    // one of them is exactly the "\/" form the files use.
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

namespace {

const json* member(const json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

bool isInt64(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return true;
    return value.is_number_unsigned() && value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX);
}

std::optional<AppEntry> decodeEntry(const json& value) {
    if (!value.is_object()) return std::nullopt;
    const json* hours = member(value, "hours");
    const json* name = member(value, "name");
    const json* seconds = member(value, "seconds");
    if (!hours || !hours->is_array() || !name || !name->is_string() || !seconds ||
        !isInt64(*seconds)) {
        return std::nullopt;
    }
    AppEntry entry;
    entry.name = name->get<std::string>();
    entry.seconds = seconds->get<int64_t>();
    entry.hours.clear();
    entry.hours.reserve(hours->size());
    for (const json& hour : *hours) {
        if (!isInt64(hour)) return std::nullopt;
        entry.hours.push_back(hour.get<int64_t>());
    }
    return entry;
}

}  // namespace

std::optional<DayRecord> decodeDay(std::string_view text) {
    const json day = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!day.is_object()) return std::nullopt;
    const json* apps = member(day, "apps");
    const json* date = member(day, "date");
    if (!apps || !apps->is_object() || !date || !date->is_string()) return std::nullopt;

    DayRecord record;
    record.date = date->get<std::string>();
    for (const auto& [bundle, value] : apps->items()) {
        auto entry = decodeEntry(value);
        if (!entry) return std::nullopt;
        record.apps.emplace(bundle, std::move(*entry));
    }
    return record;
}

}  // namespace vintrel
