#include "alerts/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "log/log.hpp"

namespace trovek::alerts {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto l = log::get("alerts");
  return l;
}

[[noreturn]] void fail(const std::string& doing, const std::filesystem::path& path) {
  throw std::runtime_error("couldn't " + doing + " " + path.string() + ": " + std::strerror(errno));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

void write_all(int fd, const std::string& bytes, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("write", path);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

PendingSet load_pending(const std::filesystem::path& file, std::int64_t now) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return PendingSet::parse(text.str());
  } catch (const std::exception& e) {
    auto aside = file;
    aside += ".unreadable-" + std::to_string(now);
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    if (ec) {
      TROVEK_ERROR(logger(), "[alerts] {} is unreadable ({}) and couldn't be set aside: {}",
                   file.string(), e.what(), ec.message());
    } else {
      TROVEK_WARN(logger(), "[alerts] {} is unreadable ({}); set aside as {}", file.string(),
                  e.what(), aside.string());
    }
    return {};
  }
}

void save_pending(const std::filesystem::path& file, const PendingSet& set) {
  auto temporary = file;
  temporary += ".tmp";
  {
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) fail("create", temporary);
    write_all(fd.get(), set.serialise(), temporary);
    if (::fsync(fd.get()) != 0) fail("flush", temporary);
    if (::close(fd.release()) != 0) fail("close", temporary);
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) fail("replace", file);
  // The rename itself reaches the disk once the folder is flushed.
  const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) fail("flush", folder);
}

}  // namespace trovek::alerts
