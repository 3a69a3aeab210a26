#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace trovek::shell {

// How web views composite their layers.
enum class Acceleration { kWebKitDefault, kGpu, kSoftware };

// Without a GPU, WebKit's compositing runs through a software GL and each frame costs several
// times what painting without compositing does, so a machine without a render node paints
// without it. TROVEK_HARDWARE_ACCELERATION overrides: "always" asks for the GPU path, "never"
// turns compositing off; unset or empty leaves the choice to the machine (and, with a render
// node, to WebKit). Answers nullopt for a setting it does not know, so the caller can say so.
std::optional<Acceleration> choose_acceleration(std::optional<std::string_view> setting,
                                                bool has_render_node);

// Whether `dri` (normally /dev/dri) holds a render node, "renderD<n>", which a GPU driver makes.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace trovek::shell
