#pragma once
// Levelled logging with a target name and the source location. Until init_from_env() installs a
// sink (TROVEK_LOG=debug, info, warn, ...), loggers have none and every line is dropped.

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace trovek::log {

// Reads the level from the environment variable; when set to a known level, every logger made
// from then on writes to stderr at that level. Returns whether a sink was installed.
bool init_from_env(const char* variable = "TROVEK_LOG");

// The logger for a target (module) name; made on first use and shared afterwards.
std::shared_ptr<spdlog::logger> get(const std::string& target);

}  // namespace trovek::log

#define TROVEK_TRACE(logger, ...) SPDLOG_LOGGER_TRACE(logger, __VA_ARGS__)
#define TROVEK_DEBUG(logger, ...) SPDLOG_LOGGER_DEBUG(logger, __VA_ARGS__)
#define TROVEK_INFO(logger, ...) SPDLOG_LOGGER_INFO(logger, __VA_ARGS__)
#define TROVEK_WARN(logger, ...) SPDLOG_LOGGER_WARN(logger, __VA_ARGS__)
#define TROVEK_ERROR(logger, ...) SPDLOG_LOGGER_ERROR(logger, __VA_ARGS__)
