#pragma once

#include <filesystem>
#include <string_view>

namespace trovek::shell {

// Where a file the page downloads is saved in `dir`: under the name the page suggested (its last
// part only), or, when that name is taken, with " (2)", " (3)"… before the extension, so a
// second download never replaces or loses to an earlier one.
std::filesystem::path free_download_path(const std::filesystem::path& dir,
                                         std::string_view suggested);

}  // namespace trovek::shell
