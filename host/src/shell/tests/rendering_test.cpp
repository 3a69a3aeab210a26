#include "shell/rendering.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace trovek::shell {
namespace {

TEST(Acceleration, ChosenFromTheSettingThenTheMachine) {
  struct Case {
    std::optional<std::string_view> setting;
    bool render_node;
    std::optional<Acceleration> expected;
  };
  const Case cases[] = {
      {std::nullopt, true, Acceleration::kWebKitDefault},
      {std::nullopt, false, Acceleration::kSoftware},
      {"", true, Acceleration::kWebKitDefault},
      {"", false, Acceleration::kSoftware},
      {"always", true, Acceleration::kGpu},
      {"always", false, Acceleration::kGpu},
      {"never", true, Acceleration::kSoftware},
      {"never", false, Acceleration::kSoftware},
      {"sometimes", true, std::nullopt},
      {"Never", false, std::nullopt},
  };
  for (const auto& [setting, render_node, expected] : cases) {
    EXPECT_EQ(choose_acceleration(setting, render_node), expected)
        << (setting ? std::string(*setting) : "(unset)") << ", render node " << render_node;
  }
}

TEST(Acceleration, ARenderNodeIsFoundAmongTheDriNodes) {
  const auto dri =
      std::filesystem::temp_directory_path() / ("trovek-dri-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dri);
  std::filesystem::create_directories(dri);
  EXPECT_FALSE(has_render_node(dri / "absent"));
  EXPECT_FALSE(has_render_node(dri));
  std::ofstream(dri / "card0").put('\0');
  EXPECT_FALSE(has_render_node(dri)) << "a card node alone is no render node";
  std::ofstream(dri / "renderD128").put('\0');
  EXPECT_TRUE(has_render_node(dri));
  std::filesystem::remove_all(dri);
}

}  // namespace
}  // namespace trovek::shell
