#include "files/replace_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace trovek::files {
namespace {

[[noreturn]] void fail(const char* doing, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(),
                          std::string("couldn't ") + doing + " " + path.string());
}

// Closes the descriptor it holds when it goes.
class Descriptor {
 public:
  // `opening` names the step when `fd` is not open.
  Descriptor(int fd, const std::filesystem::path& path, const char* opening)
      : fd_(fd), path_(path) {
    if (fd_ < 0) fail(opening, path_);
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  void write_all(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("write", path_);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void flush() const {
    if (::fsync(fd_) != 0) fail("flush", path_);
  }
  void close() {
    if (::close(std::exchange(fd_, -1)) != 0) fail("close", path_);
  }

 private:
  int fd_;
  std::filesystem::path path_;
};

}  // namespace

void replace_file(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  auto part = file;
  part += ".part";
  {
    Descriptor out(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode), part,
                   "create");
    out.write_all(bytes);
    // On disk before it is published: a crash after the rename must not leave an empty file.
    out.flush();
    out.close();
  }
  if (::rename(part.c_str(), file.c_str()) != 0) fail("replace", file);
  // The folder too, so that the rename is on disk when this returns.
  const auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  const Descriptor entries(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder,
                           "open");
  entries.flush();
}

}  // namespace trovek::files
