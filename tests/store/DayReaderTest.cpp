#include "DayCodec.h"

#include <gtest/gtest.h>

namespace vintrel {
namespace {

DayRecord dayOf(int apps) {
    DayRecord day{"2024-03-07", {}};
    for (int i = 0; i < apps; ++i) {
        day.apps.emplace("app" + std::to_string(i),
                         AppEntry{"App " + std::to_string(i), i, {i, 2 * i}});
    }
    return day;
}

// One reader for many files keeps its buffers; nothing of a file may show in
// the next, whether the earlier one was larger, broken or cut short.
TEST(DayReader, ReadsEachTextAsIfItWereTheFirst) {
    const std::string large = encodeDay(dayOf(300));
    const std::string small = encodeDay(dayOf(1));
    // An hour list closed twice, far into the text.
    const size_t at = large.find(R"("hours":[)", large.size() / 2) + 9;
    const std::string broken = large.substr(0, at) + "]" + large.substr(at);
    const struct {
        const char* what;
        std::string text;
        std::optional<DayRecord> read;
    } sequence[] = {
        {"large", large, dayOf(300)},
        {"small after large", small, dayOf(1)},
        {"large cut short", large.substr(0, large.size() - 1), std::nullopt},
        {"small again", small, dayOf(1)},
        {"broken inside", broken, std::nullopt},
        {"empty", "", std::nullopt},
        {"small with white space", " \n" + small + "\n", dayOf(1)},
    };
    DayReader reader;
    for (const auto& step : sequence) {
        EXPECT_EQ(reader.read(step.text), step.read) << step.what;
        EXPECT_EQ(decodeDay(step.text), step.read) << step.what;
    }
}

// Any number, kept or not, must be one the json library reads: a number no
// double holds makes the file unreadable, as it does for the library.
TEST(DayReader, NumbersBeyondADoubleRefuseTheFile) {
    const char* cases[] = {
        R"({"x":1e400,"apps":{},"date":"d"})",
        R"({"x":[-1e400],"apps":{},"date":"d"})",
    };
    for (const char* text : cases) EXPECT_FALSE(decodeDay(text)) << text;
    EXPECT_TRUE(decodeDay(R"({"x":[1e300,123456789012345678901234567890],"apps":{},"date":"d"})"));
}

}  // namespace
}  // namespace vintrel
