#pragma once
// Times as the service writes them: ISO 8601 UTC with milliseconds and "Z".

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace trovek::service {

// Milliseconds since the Unix epoch, wall clock.
std::int64_t now_ms();
std::string iso_time(std::int64_t unix_ms);
// Whether the text is an ISO 8601 date-time with a zone ("Z" or an offset); the fraction of
// seconds is optional.
bool is_iso_time(std::string_view text);

// Hands out wall-clock stamps that strictly increase across the whole process, so two writes
// in the same millisecond still order: clients accept a record only when its `updated_at`
// is later than the one they hold.
class StampClock {
 public:
  // Never hands out a stamp at or below `floor_ms` (the newest stamp already stored).
  void raise_floor(std::int64_t floor_ms);
  std::int64_t next_ms();

 private:
  std::atomic<std::int64_t> last_{0};
};

}  // namespace trovek::service
