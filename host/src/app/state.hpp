#pragma once
// State shared by the host's native features, registered with the shell at start-up and looked
// up by type. Pairs and rectangles each sit behind their own mutex, held only to copy in or out.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace trovek {

template <typename T>
class Guarded {
 public:
  explicit Guarded(T initial) : value_(std::move(initial)) {}
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// Size in points of the pill button as the pill page lays it out.
struct PillHitSize : Guarded<std::pair<double, double>> {
  PillHitSize() : Guarded({200, 56}) {}
};

// Offset (dx, dy) in points by which the user moved the pill.
struct PillPlacement : Guarded<std::pair<double, double>> {
  PillPlacement() : Guarded({0, 0}) {}
};

// Bumped on every focus change of the main window or switch of application.
struct FocusGeneration {
  std::atomic<std::uint64_t> value{0};
};

// The pill window's frame while shown, and whether the pointer is inside its hit rectangle.
struct PillHover {
  Guarded<std::optional<Rect>> frame{std::nullopt};
  std::atomic<bool> inside{false};
};

// "off", "icon" or "full".
struct PillStyle : Guarded<std::string> {
  PillStyle() : Guarded(std::string("off")) {}
};

// Set once the app has been asked to exit: closing the main window then really closes it.
inline std::atomic<bool> QUITTING{false};
// Set when the main window is closed in full screen: hidden once the exit from full screen ends.
inline std::atomic<bool> HIDE_AFTER_FULLSCREEN{false};

}  // namespace trovek
