#pragma once
// Binary files the UI keeps on disk outside its database (upload bytes, cached documents,
// thumbnails): root / "files" / <server folder> / <name>. The catalogue lets only the main
// window call them.

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/router.hpp"

namespace trovek::kept_files {

// 1–200 bytes of ASCII letters, digits, "-", "." and "_", not starting with ".": never a
// separator, a parent reference or a hidden file.
bool valid_name(std::string_view name);
// "Not a kept file name: \"<name, escaped>\""
std::string invalid_name_message(std::string_view name);

// Registers kept_read, kept_write, kept_remove and kept_clear over files under `root`.
void register_commands(shell::Router& router, std::filesystem::path root);

}  // namespace trovek::kept_files
