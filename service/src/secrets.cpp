/*
 * Keeps the service's three secrets as files in the data folder. Each file is created once from a
 * generator when it is missing, then read back, trimmed and checked, so the value in use always
 * comes from disk, even on the run that made it. The signing and storage keys are stored as hex
 * and decoded into raw bytes. The anon key is a token signed with the signing key, so the signing
 * key has to be loaded first. load_or_create_secrets writes into the folder that prepare_data_dir
 * creates and restricts; without that folder, mkstemp fails.
 */
#include "secrets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "auth/jwt.hpp"
#include "log/log.hpp"
#include "text/percent.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace trovek::service {

namespace fs = std::filesystem;

namespace {

// Builds the message from the step, the path and errno's text, so it has to be called right after
// the system call whose errno it reports.
[[noreturn]] void fail(const std::string& what, const fs::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// Reads the whole file and trims it, so the newline that create_secret appends is not part of the
// secret. Loose permissions only warn. A failed stat is ignored here, and the open below reports
// the problem instead.
std::string read_secret(const fs::path& path) {
  struct stat info {};
  // The 077 mask keeps the group and other permission bits; any bit set there means someone
  // besides the owner may read the file.
  if (::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0) {
    TROVEK_WARN(trovek::log::get("service"),
                "{} can be read by other users; it should be mode 0600", path.string());
  }
  std::ifstream in(path);
  if (!in) fail("cannot read", path);
  std::stringstream text;
  text << in.rdbuf();
  return std::string(trim(text.str()));
}

// Writes the file only when it does not exist yet: made in a private temporary file and
// linked into place, so a concurrent start never sees half a secret or overwrites one.
void create_secret(const fs::path& path, const std::string& contents) {
  // mkstemp rewrites the trailing XXXXXX in place, so the name has to be a writable string. The
  // temp file sits in the same folder as the target because link needs both names on one file
  // system.
  std::string temp = (path.parent_path() / ".secret-XXXXXX").string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) fail("cannot create a file in", path.parent_path());
  // Each later step runs only while written is still true, so the first failure skips the rest and
  // falls through to the cleanup.
  bool written = ::fchmod(fd, 0600) == 0;
  std::string line = contents + "\n";
  std::size_t done = 0;
  // write may store fewer bytes than asked. The loop resumes from done, retries on EINTR, and
  // counts a return of 0 or any other error as failure. A 64-character key plus its newline is 65
  // bytes, so done ends at 65.
  while (written && done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  // Synced before linking, so the final name cannot point at bytes that a crash loses.
  written = written && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    fail("cannot write", path);
  }
  // Unlike rename, link does not replace an existing file. If another start linked its secret
  // first, EEXIST is accepted and that file stays; both starts then read the same value. In every
  // outcome the temporary name is removed.
  if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    ::unlink(temp.c_str());
    fail("cannot create", path);
  }
  ::unlink(temp.c_str());
}

// make runs only when the file is absent, and the file is always read back afterwards. An existing
// empty file is an error; it is not regenerated.
std::string load_or_create(const fs::path& path, const std::function<std::string()>& make) {
  if (!fs::exists(path)) create_secret(path, make());
  // Reading back, instead of returning make's result, picks up the other start's secret when a
  // concurrent start won the link.
  std::string value = read_secret(path);
  if (value.empty()) throw std::runtime_error(path.string() + " is empty");
  return value;
}

// Decodes two characters per byte: "ff00" gives the bytes 0xff and 0x00, and 64 characters give 32
// bytes. Odd or shorter lengths throw before any decoding.
std::string decode_hex(const std::string& hex, const fs::path& path) {
  if (hex.size() < 64 || hex.size() % 2 != 0) {
    throw std::runtime_error(path.string() + " must hold at least 64 hexadecimal characters");
  }
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (char c : hex.substr(i, 2)) {
      // A negative digit marks a character that is not hexadecimal.
      int digit = text::hex_value(c);
      if (digit < 0) throw std::runtime_error(path.string() + " is not hexadecimal");
      value = value * 16 + digit;
    }
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

}  // namespace

// Creates the folder and any missing parents. It then replaces the folder's own mode with owner
// read, write and execute only (0700); the parents keep their modes.
void prepare_data_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    throw std::runtime_error("cannot create the data folder " + dir.string() + ": " + ec.message());
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) throw std::runtime_error("cannot restrict " + dir.string() + ": " + ec.message());
}

// The signing key is decoded before the anon key's generator runs, because that lambda captures
// secrets by reference and signs with the decoded key. The anon key is kept as its text, not
// decoded, and its iat is now_ms() divided by 1000.
Secrets load_or_create_secrets(const fs::path& dir) {
  Secrets secrets;
  fs::path key_path = dir / "signing-key";
  secrets.signing_key =
      decode_hex(load_or_create(key_path, [] { return random_hex(32); }), key_path);
  // Once the anon-key file exists, later starts read it as it is, even if the signing-key file has
  // been replaced since.
  secrets.anon_key = load_or_create(dir / "anon-key", [&] {
    return sign_jwt({{"iss", "trovek-service"}, {"role", "anon"}, {"iat", now_ms() / 1000}},
                    secrets.signing_key);
  });
  // A key of its own: a storage address never helps anyone forge an access token.
  fs::path storage_path = dir / "storage-key";
  secrets.storage_key =
      decode_hex(load_or_create(storage_path, [] { return random_hex(32); }), storage_path);
  return secrets;
}

}  // namespace trovek::service
