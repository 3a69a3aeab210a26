#include "shell/rendering.hpp"

namespace trovek::shell {

std::optional<Acceleration> choose_acceleration(std::optional<std::string_view> setting) {
  if (!setting || setting->empty()) return Acceleration::kWebKitDefault;
  if (*setting == "always") return Acceleration::kGpu;
  if (*setting == "never") return Acceleration::kSoftware;
  return std::nullopt;
}

}  // namespace trovek::shell
