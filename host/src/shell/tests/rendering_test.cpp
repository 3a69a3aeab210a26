/*
 * Checks how rendering acceleration is chosen. choose_acceleration maps an optional setting and
 * whether a render node exists to an Acceleration, or to nullopt for a setting it doesn't accept.
 * has_render_node looks for a render node in a device folder.
 */
#include "shell/rendering.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace trovek::shell {
namespace {

struct Case {
  std::optional<std::string_view> setting;
  bool render_node;
  std::optional<Acceleration> expected;
};

TEST(Acceleration, SettingDecidesOtherwiseTheRenderNode) {
  // An unset or empty setting follows the render node: the WebKit default when there is one,
  // software when there is none. always and never override the node. Any other word, including
  // Never with a capital, gives nullopt.
  const Case cases[] = {
      {std::nullopt, true, Acceleration::kWebKitDefault},
      {std::nullopt, false, Acceleration::kSoftware},
      {"", false, Acceleration::kSoftware},
      {"always", false, Acceleration::kGpu},
      {"never", true, Acceleration::kSoftware},
      {"sometimes", true, std::nullopt},
      {"Never", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_acceleration(c.setting, c.render_node), c.expected)
        << (c.setting ? std::string(*c.setting) : "(unset)") << " " << c.render_node;
  }
}

// Only a name like renderD128 counts, not card0. A missing folder gives false rather than an
// error. The folder is named by process id and cleared first.
TEST(Acceleration, RenderNodeIsFoundByName) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("trovek-dri-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(has_render_node(dir)) << "a missing folder has none";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "card0").put('\n');
  EXPECT_FALSE(has_render_node(dir)) << "a display card alone is not a render node";
  std::ofstream(dir / "renderD128").put('\n');
  EXPECT_TRUE(has_render_node(dir));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace trovek::shell
