#include "shell/rendering.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trovek::shell {
namespace {

TEST(Acceleration, ReadFromTheSetting) {
  const std::pair<std::optional<std::string_view>, std::optional<Acceleration>> cases[] = {
      {std::nullopt, Acceleration::kWebKitDefault},
      {"", Acceleration::kWebKitDefault},
      {"always", Acceleration::kGpu},
      {"never", Acceleration::kSoftware},
      {"sometimes", std::nullopt},
      {"Never", std::nullopt},
  };
  for (const auto& [setting, expected] : cases) {
    EXPECT_EQ(choose_acceleration(setting), expected)
        << (setting ? std::string(*setting) : "(unset)");
  }
}

}  // namespace
}  // namespace trovek::shell
