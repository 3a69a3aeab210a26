#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace trovek::shell {

// How web views composite their layers.
enum class Acceleration { kWebKitDefault, kGpu, kSoftware };

// Without a GPU the GL behind accelerated compositing is a software rasteriser, and compositing
// every frame through it costs several times what painting directly does. `setting`
// (TROVEK_HARDWARE_ACCELERATION: "always" or "never") decides when given; otherwise a machine
// with a render node keeps WebKit's own choice and one without paints without compositing.
// Answers nullopt for a setting it does not know, so the caller can say so.
std::optional<Acceleration> choose_acceleration(std::optional<std::string_view> setting,
                                                bool has_render_node);

// Whether `dri` (normally /dev/dri) holds a DRM render node (renderD*).
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace trovek::shell
