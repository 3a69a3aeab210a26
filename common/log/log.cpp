/*
 * Keeps one process-wide registry of named spdlog loggers behind a mutex. get() makes a logger the
 * first time a name is asked for, giving it the current sink and level. init_from_env() installs
 * one shared stderr sink and pushes it, with the level, onto every logger already made. As a
 * result, loggers made before and after it write the same way.
 */
#include "log/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace trovek::log {
namespace {

struct Registry {
  std::mutex mutex;
  spdlog::sink_ptr sink;  // null: loggers are made without sinks and drop everything
  spdlog::level::level_enum level = spdlog::level::off;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

// An unset or empty variable returns false and leaves the registry untouched, so existing loggers
// keep dropping every line.
bool init_from_env(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return false;
  const auto level = spdlog::level::from_str(value);
  // from_str answers "off" for unknown names; treat those as "no logging" too.
  if (level == spdlog::level::off) return false;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  r.sink->set_pattern("%Y-%m-%dT%H:%M:%S.%e %^%l%$ %n %s:%# %v");
  r.level = level;
  // Callers that already hold a logger from get() start writing too, because their shared_ptr
  // points at the same object that gains the sink here.
  for (auto& [name, logger] : r.loggers) {
    logger->sinks().push_back(r.sink);
    logger->set_level(level);
  }
  return true;
}

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  // Before a sink is installed, a new logger has no sinks and level off, so it drops everything.
  auto logger = r.sink ? std::make_shared<spdlog::logger>(target, r.sink)
                       : std::make_shared<spdlog::logger>(target);
  logger->set_level(r.level);
  r.loggers.emplace(target, logger);
  return logger;
}

}  // namespace trovek::log
