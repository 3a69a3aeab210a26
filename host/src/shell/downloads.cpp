/*
 * Finds a path in `dir` that no file or link holds yet, trying numbered names in turn until one is
 * free.
 */
#include "shell/downloads.hpp"

#include <string>

namespace trovek::shell {

std::filesystem::path free_download_path(const std::filesystem::path& dir,
                                         std::string_view suggested) {
  std::filesystem::path name = std::filesystem::path(suggested).filename();
  if (name.empty() || name == "." || name == "..") name = "download";
  std::filesystem::path chosen = dir / name;
  const std::string stem = name.stem().string();
  const std::string extension = name.extension().string();
  std::error_code ignored;
  // exists() follows links, so a dangling link reads as absent, while symlink_status counts it as
  // taken; with "a.txt" taken, "a (2).txt" is tried next.
  for (int n = 2; std::filesystem::exists(chosen, ignored) ||
                  std::filesystem::is_symlink(std::filesystem::symlink_status(chosen, ignored));
       ++n) {
    chosen = dir / (stem + " (" + std::to_string(n) + ")" + extension);
  }
  return chosen;
}

}  // namespace trovek::shell
