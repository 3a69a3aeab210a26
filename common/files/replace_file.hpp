#pragma once
// Replacing a file's contents so that a crash or a reader never meets half of them.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace trovek::files {

// Puts `bytes` in `file`: a reader finds the old contents or the new, never part of them, and
// the new are on disk when it returns. They are written beside it as "<name>.part" (created with
// `mode`, before the umask), flushed, renamed over it, and the folder is flushed for the rename.
// Throws std::system_error naming the step and the path.
void replace_file(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

}  // namespace trovek::files
