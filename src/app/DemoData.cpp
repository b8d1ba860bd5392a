/*
 * Cuts each application's fixed total into chunks and adds them to the store one hour apart, so
 * the same data comes out at every run.
 */
#include "DemoData.h"

#include "Store.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace vintrel {

namespace {

struct DemoApp {
    std::string_view bundle;
    std::string_view name;
    int64_t seconds;
};

constexpr std::array<DemoApp, 7> kDemoApps{{
    {"com.tencent.xinWeChat", "微信", 7820},
    {"com.apple.Safari", "Safari", 6350},
    {"com.apple.finder", "访达", 2530},
    {"md.obsidian", "Obsidian", 2110},
    {"com.apple.dt.Xcode", "Xcode", 1690},
    {"com.alibaba.DingTalkMac", "钉钉", 920},
    {"com.apple.Notes", "备忘录", 340},
}};

}  // namespace

void seedDemo(Store& store) {
    int64_t hour = 9;  // walks 9..22 and wraps, carried from row to row
    for (size_t i = 0; i < kDemoApps.size(); ++i) {
        const DemoApp& app = kDemoApps[i];
        // Chunks of 300, 420 or 540 seconds by row. The first row's 7820 seconds make 26 chunks of
        // 300 and a last one of 20.
        const int64_t chunk = 300 + 120 * static_cast<int64_t>(i % 3);
        for (int64_t left = app.seconds; left > 0;) {
            const int64_t seconds = std::min(chunk, left);
            store.add(app.bundle, app.name, seconds, hour);
            // 9 gives 10, and 22 gives 9 + 14 % 14 = 9.
            hour = 9 + (hour - 8) % 14;
            left -= seconds;
        }
    }
}

}  // namespace vintrel
