/*
 * Serves the kept-file commands. Each handler checks its arguments when called and throws
 * CommandError on a bad one, then returns a closure that does the disk work and yields raw bytes
 * or null. Every folder and file name passes valid_name before it is joined under root/files, and
 * errors reach the page as a reason without this machine's paths.
 */
#include "kept_files/kept_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "files/replace_file.hpp"

namespace trovek::kept_files {
namespace {

namespace fs = std::filesystem;
using shell::Args;
using shell::CommandError;
using shell::Json;
using shell::Outcome;

std::string escaped(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[10];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

void require_name(std::string_view name) {
  if (!valid_name(name)) throw CommandError(invalid_name_message(name));
}

// `dir` must be a valid name; answers the server folder.
fs::path server_folder(const fs::path& root, const std::string& dir) {
  // Checked before the join, so a dir such as ".." or "a/b" can never name a folder outside
  // root/files.
  require_name(dir);
  return root / "files" / dir;
}

[[noreturn]] void fail(const std::error_code& ec) { throw CommandError(ec.message()); }

// A missing header and one holding a control or non-ASCII byte give the same answer, so an x-dir
// of "d\x01" gives "No x-dir header"; tab is the one control byte kept.
std::string header(const Args& args, const char* name) {
  std::string value;
  try {
    value = args.header(name);
  } catch (const CommandError&) {
    throw CommandError(std::string("No ") + name + " header");
  }
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e))
      throw CommandError(std::string("No ") + name + " header");
  }
  return value;
}

std::string read_all(const fs::path& path) {
  // Cleared first so a stale errno from earlier work is not reported; a missing file reads as
  // "missing", and a failure that left errno at zero falls back to EIO.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) throw CommandError("missing");
    throw CommandError(std::strerror(errno != 0 ? errno : EIO));
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw CommandError("couldn't read " + path.filename().string());
  return bytes;
}

void write_atomically(const fs::path& folder, const std::string& name, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) fail(ec);
  try {
    files::replace_file(folder / name, bytes, 0666);
  } catch (const std::system_error& e) {
    // The page is told the reason, not the paths of this machine.
    fail(e.code());
  }
}

}  // namespace

bool valid_name(std::string_view name) {
  // The leading-dot check alone rejects ".", ".." and hidden names; the loop works on unsigned
  // bytes, so any non-ASCII byte, as in "naïve", fails.
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string invalid_name_message(std::string_view name) {
  return "Not a kept file name: \"" + escaped(name) + "\"";
}

void register_commands(shell::Router& router, fs::path root) {
  auto& app = router.app();

  app.add_async("kept_read", [root](const Args& args) {
    const fs::path folder = server_folder(root, args.string("dir"));
    const std::string name = args.string("name");
    require_name(name);
    return [path = folder / name]() -> Outcome { return shell::Raw{read_all(path)}; };
  });

  app.add_async("kept_write", [root](const Args& args) {
    // Dir and name come in headers because the body holds the file's own bytes; the headers are
    // checked before the body, so a missing x-name is reported even when the body is fine.
    const std::string dir = header(args, "x-dir");
    const std::string name = header(args, "x-name");
    const auto type = args.has_header("content-type") ? args.header("content-type") : "";
    // A missing content-type counts as empty and passes; only a JSON type or a body that is not
    // raw is refused.
    if (!args.has_raw_body() || type.starts_with("application/json")) {
      throw CommandError("A kept file's bytes are sent raw");
    }
    const fs::path folder = server_folder(root, dir);
    require_name(name);
    return [folder, name, bytes = args.body()]() -> Outcome {
      write_atomically(folder, name, bytes);
      return Json(nullptr);
    };
  });

  app.add_async("kept_remove", [root](const Args& args) {
    const fs::path folder = server_folder(root, args.string("dir"));
    return [folder, names = args.strings("names")]() -> Outcome {
      for (const std::string& name : names) {
        require_name(name);  // names before a bad one stay removed
        std::error_code ec;
        // Removing a name that does not exist is no error, so missing names count as removed.
        fs::remove(folder / name, ec);
        if (ec) fail(ec);
      }
      return Json(nullptr);
    };
  });

  app.add_async("kept_clear", [root](const Args& args) {
    const fs::path folder = server_folder(root, args.string("dir"));
    return [folder]() -> Outcome {
      std::error_code ec;
      // remove_all on a folder that was never made returns without error, so clearing it succeeds.
      fs::remove_all(folder, ec);
      if (ec) fail(ec);
      return Json(nullptr);
    };
  });
}

}  // namespace trovek::kept_files
