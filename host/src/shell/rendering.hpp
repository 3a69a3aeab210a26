#pragma once

#include <optional>
#include <string_view>

namespace trovek::shell {

// How web views composite their layers.
enum class Acceleration { kWebKitDefault, kGpu, kSoftware };

// From TROVEK_HARDWARE_ACCELERATION: unset or empty keeps WebKit's own choice, "always" asks for
// the GPU path, "never" paints without accelerated compositing — several times faster on a
// machine without a GPU, where the GL behind compositing is a software rasteriser, but WebKit's
// snapshots (WebDriver screenshots) then never complete, so it is not the default. Answers nullopt
// for a value it does not know, so the caller can say so.
std::optional<Acceleration> choose_acceleration(std::optional<std::string_view> setting);

}  // namespace trovek::shell
