/*
 * Pins down the JSON text of a day record in both directions. Writing is checked byte by byte,
 * against a fixture file and short literals, because member order, escaping and the lack of white
 * space are all part of the format. Reading is checked mostly by a table that says whether a text
 * loads, and then by comparing the values of one record. decodeDay yields an optional, and a
 * refused text gives an empty one.
 */
#include "DayCodec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vintrel {
namespace {

// Binary mode keeps line endings as they are, which a comparison by bytes needs. A missing file
// gives an empty string, so the caller checks for that first.
std::string readFixture(const char* name) {
    std::ifstream in(std::string(VINTREL_STORE_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A full day of zeros with the given hours set. The index is not checked, so each hour must lie
// between 0 and kHoursPerDay - 1.
std::vector<int64_t> hoursWith(std::initializer_list<std::pair<int, int64_t>> set) {
    std::vector<int64_t> hours(kHoursPerDay, 0);
    for (const auto& [hour, seconds] : set) hours[hour] = seconds;
    return hours;
}

// The record that fixtures/day-written.json holds. Inserted out of order on
// purpose: the file lists bundles sorted by their bytes ("Z" before "c").
DayRecord fixtureRecord() {
    DayRecord day{"2024-03-07", {}};
    // The name mixes control characters with a short JSON escape, such as a line break, with ones
    // that have none, such as 0x01. Its single hour must stay single: a short list is not filled
    // up on writing.
    day.apps["org.example/Tabs"] = {"浏览器\n\t\r\b\f\x01\x1f\x7f", 5, {5}};
    // Quotes, a backslash and a slash call for escaping in the name. The hours add up to the
    // total: 3600 + 120 = 3720.
    day.apps["com.example.Editor"] = {"Editor \"Pro\" \\ 1/2", 3720,
                                      hoursWith({{9, 3600}, {10, 120}})};
    // An application with no time at all is still written and read back.
    day.apps["Z.Upper"] = {"Z", 0, hoursWith({})};
    return day;
}

TEST(DayCodec, WritesTheFixtureByteForByte) {
    const std::string expected = readFixture("day-written.json");
    // Stops here if the fixture was not found, instead of reporting a long mismatch against
    // nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(encodeDay(fixtureRecord()), expected);
    // Reading must give back the same record, so nothing may get lost in the escapes or the short
    // list.
    EXPECT_EQ(decodeDay(expected), fixtureRecord());
}

TEST(DayCodec, EmptyDayIsCompact) {
    EXPECT_EQ(encodeDay(DayRecord{"2024-03-07", {}}), R"({"apps":{},"date":"2024-03-07"})");
}

// Broken UTF-8 becomes U+FFFD (one per byte that cannot start or continue a
// character); valid characters of every length stay as they are.
TEST(DayCodec, InvalidUtf8BecomesReplacementCharacters) {
// A macro because adjacent string literals are joined by the compiler, which a constant would not
// allow.
#define FFFD "\xEF\xBF\xBD"
    // E6 B5 is a valid start that lacks its last byte, so the pair becomes one replacement. C0 can
    // start nothing, so C0 AF becomes two; ED A0 80 becomes three because A0 may not follow ED.
    // The case with a slash also shows that slashes are written escaped.
    const struct {
        const char* what;
        const char* name;
        const char* written;
    } cases[] = {
        {"lone continuation byte", "\x80z", FFFD "z"},
        {"cut-off character", "a\xE6\xB5", "a" FFFD},
        {"overlong slash", "\xC0\xAF", FFFD FFFD},
        {"surrogate", "\xED\xA0\x80", FFFD FFFD FFFD},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},
        {"broken then slash", "\xFF/", FFFD "\\/"},
        {"two, three and four bytes", "\xC3\xA9\xE6\xB5\x8F\xF0\x9F\x98\x80",
         "\xC3\xA9\xE6\xB5\x8F\xF0\x9F\x98\x80"},
    };
#undef FFFD
    for (const auto& c : cases) {
        DayRecord day{"2024-03-07", {}};
        day.apps["a"] = {c.name, 1, {1}};
        // A sound entry after the broken one shows that the damage stays within its own name.
        day.apps["b"] = {"fine", 2, {2}};
        const std::string text = encodeDay(day);
        EXPECT_EQ(text, std::string(R"({"apps":{"a":{"hours":[1],"name":")") + c.written +
                            R"(","seconds":1},"b":{"hours":[2],"name":"fine","seconds":2}},)"
                            R"("date":"2024-03-07"})")
            << c.what;
        // What was written from broken input must itself be readable.
        EXPECT_TRUE(decodeDay(text).has_value()) << c.what;
    }
}

TEST(DayCodec, ReadingRules) {
    // Structure and types are strict, content is not: a date may be any text, hours may have 0 or
    // 25 entries, and they need not add up to seconds. Numbers must be whole and fit 64 signed
    // bits, so -9223372036854775808 loads and 9223372036854775808 does not. Unknown members are
    // dropped but must still be valid JSON; -1.5e3 passes there, while 1e2 as seconds is refused.
    // One bad entry refuses the whole day.
    const struct {
        const char* what;
        const char* text;
        bool loads;
    } cases[] = {
        {"good", R"({"apps":{"a":{"hours":[1,2],"name":"A","seconds":3}},"date":"2024-03-07"})",
         true},
        {"no apps at all", R"({"apps":{},"date":"2024-03-07"})", true},
        {"order and white space", "\n{ \"date\" : \"x\" ,\n\t\"apps\" : { } }\n", true},
        {"extra members",
         R"({"v":2,"apps":{"a":{"icon":"x","hours":[],"name":"A","seconds":0}},"date":"d"})", true},
        {"short hours", R"({"apps":{"a":{"hours":[],"name":"A","seconds":3}},"date":"d"})", true},
        {"long hours",
         R"({"apps":{"a":{"hours":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,9],"name":"A","seconds":9}},"date":"d"})",
         true},
        {"negative numbers",
         R"({"apps":{"a":{"hours":[-1],"name":"A","seconds":-9223372036854775808}},"date":"d"})",
         true},
        {"escaped slash",
         R"({"apps":{"a\/b":{"hours":[],"name":"\u6D4F","seconds":0}},"date":"d"})", true},

        {"ignored nested values",
         R"({"x":{"a":[1,{"b":null}],"c":true,"d":-1.5e3},"apps":{},"date":"d"})", true},
        {"escapes and a surrogate pair",
         R"({"apps":{"a":{"hours":[],"name":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","seconds":0}},"date":"d"})",
         true},

        {"lone surrogate", R"({"apps":{"a":{"hours":[],"name":"\ud83d","seconds":0}},"date":"d"})",
         false},
        {"raw control character", "{\"apps\":{},\"date\":\"\x01\"}", false},
        {"leading zero", R"({"apps":{"a":{"hours":[01],"name":"A","seconds":1}},"date":"d"})",
         false},
        {"exponent", R"({"apps":{"a":{"hours":[],"name":"A","seconds":1e2}},"date":"d"})", false},
        {"broken ignored value", R"({"x":[tru],"apps":{},"date":"d"})", false},
        {"ignored value of no JSON type", R"({"junk":?,"apps":{},"date":"d"})", false},
        {"ignored value of no JSON type, later", R"({"apps":{},"junk":@@,"date":"d"})", false},
        {"no JSON type inside an ignored value", R"({"x":[1,?],"apps":{},"date":"d"})", false},
        {"unclosed ignored value", R"({"x":[{"y":1},"apps":{},"date":"d"})", false},
        {"no apps", R"({"date":"2024-03-07"})", false},
        {"no date", R"({"apps":{}})", false},
        {"no hours", R"({"apps":{"a":{"name":"A","seconds":3}},"date":"d"})", false},
        {"no name", R"({"apps":{"a":{"hours":[],"seconds":3}},"date":"d"})", false},
        {"no seconds", R"({"apps":{"a":{"hours":[],"name":"A"}},"date":"d"})", false},
        {"null apps", R"({"apps":null,"date":"d"})", false},
        {"null date", R"({"apps":{},"date":null})", false},
        {"null hours", R"({"apps":{"a":{"hours":null,"name":"A","seconds":3}},"date":"d"})", false},
        {"null name", R"({"apps":{"a":{"hours":[],"name":null,"seconds":3}},"date":"d"})", false},
        {"null seconds", R"({"apps":{"a":{"hours":[],"name":"A","seconds":null}},"date":"d"})",
         false},
        {"null hour", R"({"apps":{"a":{"hours":[1,null],"name":"A","seconds":3}},"date":"d"})",
         false},
        {"seconds as text", R"({"apps":{"a":{"hours":[],"name":"A","seconds":"3"}},"date":"d"})",
         false},
        {"seconds fractional", R"({"apps":{"a":{"hours":[],"name":"A","seconds":1.5}},"date":"d"})",
         false},
        {"seconds beyond 64 bits",
         R"({"apps":{"a":{"hours":[],"name":"A","seconds":9223372036854775808}},"date":"d"})",
         false},
        {"name as number", R"({"apps":{"a":{"hours":[],"name":5,"seconds":3}},"date":"d"})", false},
        {"hours as object", R"({"apps":{"a":{"hours":{},"name":"A","seconds":3}},"date":"d"})",
         false},
        {"hour as text", R"({"apps":{"a":{"hours":["1"],"name":"A","seconds":3}},"date":"d"})",
         false},
        {"date as number", R"({"apps":{},"date":20240307})", false},
        {"apps as array", R"({"apps":[],"date":"d"})", false},
        {"entry as array", R"({"apps":{"a":[]},"date":"d"})", false},
        {"one bad entry among good",
         R"({"apps":{"a":{"hours":[],"name":"A","seconds":1},"b":{"hours":[],"name":"B"}},"date":"d"})",
         false},
        {"top level array", R"([{"apps":{},"date":"d"}])", false},
        {"empty file", "", false},
        {"truncated", R"({"apps":{},"date":"2024-03)", false},
        {"trailing text", R"({"apps":{},"date":"d"}x)", false},
        {"extra closing brace", R"({"apps":{},"date":"d"}})", false},
        {"second value", R"({"apps":{},"date":"d"}{"apps":{},"date":"e"})", false},
        {"second value after white space", "{\"apps\":{},\"date\":\"d\"}\n[]", false},
        {"trailing number", R"({"apps":{},"date":"d"} 1)", false},
        {"white space after the value", "{\"apps\":{},\"date\":\"d\"}\n\t \r\n", true},
        {"invalid UTF-8", "{\"apps\":{},\"date\":\"\xff\"}", false},
    };
    for (const auto& c : cases) {
        // Checks only whether the text loads; the values are compared in the next test.
        EXPECT_EQ(decodeDay(c.text).has_value(), c.loads) << c.what;
    }
    using namespace std::string_view_literals;
    // The literal has to be a string_view: as a plain C string it would end at the first NUL, and
    // the two bytes would go unseen.
    EXPECT_FALSE(decodeDay("{\"apps\":{},\"date\":\"d\"}\0\0"sv)) << "NUL bytes after the value";
    EXPECT_TRUE(decodeDay("\xEF\xBB\xBF{\"apps\":{},\"date\":\"d\"}"sv)) << "byte order mark";
}

TEST(DayCodec, ReadsValuesAndDropsExtraMembers) {
    const auto day = decodeDay(
        R"({"version":2,"date":"2024-01-02","apps":{"x.y":{"seconds":7,"name":"名","hours":[3,4],"icon":"i"}}})");
    ASSERT_TRUE(day.has_value());
    // The input has its members in another order than the writer uses, so they must be found by
    // name and not by position.
    EXPECT_EQ(*day, (DayRecord{"2024-01-02", {{"x.y", AppEntry{"名", 7, {3, 4}}}}}));
    // Writing the record again shows that "version" and "icon" are gone and the members are back
    // in sorted order.
    EXPECT_EQ(encodeDay(*day),
              R"({"apps":{"x.y":{"hours":[3,4],"name":"名","seconds":7}},"date":"2024-01-02"})");
}

}  // namespace
}  // namespace vintrel
