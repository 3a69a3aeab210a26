/*
 * Checks free_download_path, which picks where a download goes inside a folder. It keeps only the
 * suggested file name, and when that name is taken it adds a number before the last extension.
 * Each test works in its own temporary folder, named from the run's random seed and the test name.
 * SetUp creates the folder and TearDown removes it, and take creates a file to occupy a name.
 */
#include "shell/downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace trovek::shell {
namespace {

class Downloads : public ::testing::Test {
 protected:
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("trovek-downloads-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void take(const std::string& name) { std::ofstream(dir / name) << "kept"; }
};

TEST_F(Downloads, AFreeNameIsKeptAndATakenOneIsNumbered) {
  struct Case {
    const char* suggested;
    std::vector<std::string> taken;
    const char* chosen;
  };
  // Only the last dot splits the name, so archive.tar.gz becomes archive.tar (2).gz. Counting
  // starts at 2 and moves past each taken number.
  const std::vector<Case> cases = {
      {"calendar.ics", {}, "calendar.ics"},
      {"calendar.ics", {"calendar.ics"}, "calendar (2).ics"},
      {"calendar.ics", {"calendar.ics", "calendar (2).ics"}, "calendar (3).ics"},
      {"notes", {"notes"}, "notes (2)"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (2).gz"},
  };
  for (const Case& c : cases) {
    for (const auto& name : c.taken) take(name);
    EXPECT_EQ(free_download_path(dir, c.suggested), dir / c.chosen) << c.suggested;
    // Taken names are removed after each case so later cases don't see them.
    for (const auto& name : c.taken) std::filesystem::remove(dir / name);
  }
}

// Only the last path component is kept. An empty name or .. falls back to download.
TEST_F(Downloads, ANameStaysInTheFolder) {
  EXPECT_EQ(free_download_path(dir, "../../etc/passwd"), dir / "passwd");
  EXPECT_EQ(free_download_path(dir, "/tmp/x.ics"), dir / "x.ics");
  EXPECT_EQ(free_download_path(dir, ""), dir / "download");
  EXPECT_EQ(free_download_path(dir, ".."), dir / "download");
}

// A symlink to nothing still counts as taken, so the link itself is tested, not its target.
TEST_F(Downloads, ADanglingLinkCountsAsTaken) {
  std::filesystem::create_symlink(dir / "nowhere", dir / "calendar.ics");
  EXPECT_EQ(free_download_path(dir, "calendar.ics"), dir / "calendar (2).ics");
}

}  // namespace
}  // namespace trovek::shell
