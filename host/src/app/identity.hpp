#pragma once
// The application's identity, fixed at build time.

#include <filesystem>

namespace trovek {

inline constexpr const char* kProductName = "Trovek";
inline constexpr const char* kVersion = TROVEK_VERSION;
inline constexpr const char* kAppId = "com.trovek.app";
inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kPillWindow = "back-pill";

// $XDG_DATA_HOME/com.trovek.app (by default ~/.local/share/com.trovek.app).
std::filesystem::path data_dir();

}  // namespace trovek
