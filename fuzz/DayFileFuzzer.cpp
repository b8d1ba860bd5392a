// Feeds arbitrary bytes to the day-file reader. Whatever it accepts must come
// back unchanged through the writer and the reader again.
#include "DayCodec.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto day = vintrel::decodeDay(text);
    if (!day) return 0;

    const std::string written = vintrel::encodeDay(*day);
    const auto again = vintrel::decodeDay(written);
    if (!again || *again != *day) {
        std::fprintf(stderr, "round trip changed the day; written form:\n%s\n", written.c_str());
        std::abort();
    }
    // The written form is canonical: writing it again gives the same bytes.
    if (vintrel::encodeDay(*again) != written) {
        std::fprintf(stderr, "written form not stable:\n%s\n", written.c_str());
        std::abort();
    }
    return 0;
}
