#pragma once

#include "DayRecord.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vintrel {

// The day file's text: compact JSON, members sorted, "/" written as "\/",
// other characters as UTF-8. Invalid UTF-8 in a name becomes U+FFFD.
std::string encodeDay(const DayRecord& record);

// Reads a day file's text. Every member ("apps", "date"; "hours", "name",
// "seconds" in each entry) must be present with its type; anything else is
// ignored. Returns nothing for text that is not such a record.
std::optional<DayRecord> decodeDay(std::string_view text);

// Reads day files as decodeDay does, one after another, keeping its buffers
// from one to the next: for reading many files.
class DayReader {
  public:
    DayReader();
    ~DayReader();
    DayReader(DayReader&&) noexcept;
    DayReader& operator=(DayReader&&) noexcept;

    std::optional<DayRecord> read(std::string_view text);

  private:
    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
};

}  // namespace vintrel
