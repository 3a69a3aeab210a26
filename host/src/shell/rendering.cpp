/*
 * Maps an optional setting and the presence of a DRM render node to a compositing choice, and
 * detects that presence by scanning a device directory for a renderD entry.
 */
#include "shell/rendering.hpp"

#include <system_error>

namespace trovek::shell {

std::optional<Acceleration> choose_acceleration(std::optional<std::string_view> setting,
                                                bool has_render_node) {
  if (!setting || setting->empty()) {
    return has_render_node ? Acceleration::kWebKitDefault : Acceleration::kSoftware;
  }
  if (*setting == "always") return Acceleration::kGpu;
  if (*setting == "never") return Acceleration::kSoftware;
  return std::nullopt;
}

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  // An error opening or advancing the directory ends the scan and answers false instead of
  // throwing.
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace trovek::shell
