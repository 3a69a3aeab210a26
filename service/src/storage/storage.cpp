/*
 * Stores account files under one root folder, split into three areas plus a tmp folder for bytes
 * on their way in, and builds and checks the signed addresses that browsers use to reach them.
 * upload_url and download_url sign the method, path, size and expiry with the storage key. check
 * parses a requested path, recomputes that signature and returns the target. Bytes land in tmp
 * first and move into place by rename after an fsync, so a stored file is either whole or absent.
 * sweep_temp clears leftovers, and prepare has to have created the folders before any temp file is
 * made.
 */
#include "storage/storage.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "http/message.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace fs = std::filesystem;

namespace {

// Indexed by the StorageArea value, so the order has to match the enum: documents 0, thumbnails 1,
// ink 2.
constexpr const char* area_names[] = {"documents", "thumbnails", "ink"};

const char* area_name(StorageArea area) { return area_names[static_cast<int>(area)]; }

std::optional<StorageArea> area_named(std::string_view name) {
  // 3 is the number of area names. An unknown name gives nullopt, which check turns into a 404.
  for (int i = 0; i < 3; ++i) {
    if (name == area_names[i]) return static_cast<StorageArea>(i);
  }
  return std::nullopt;
}

// This path is both the signed text and the path of the public address. upload_url, download_url
// and check therefore all have to build it the same way.
std::string address_path(StorageArea area, const std::string& account, const std::string& id) {
  return std::string("/storage/") + area_name(area) + "/" + account + "/" + id;
}

// Allowing at most 18 digits keeps the value below 10^18, inside int64, so the stoll and stoull
// calls in check cannot overflow. A missing parameter (null), an empty value, a sign or a space
// all fail.
bool whole_number(const std::string* text) {
  return text != nullptr && !text->empty() && text->size() <= 18 &&
         text->find_first_not_of("0123456789") == std::string::npos;
}

[[noreturn]] void fail(const std::string& what, const fs::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// Flushes a file (or folder) to disk, so that a rename never publishes bytes a crash loses.
void sync(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", path);
  int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) fail("cannot sync", path);
}

// Returns a pointer into the map, or null when the name is absent, so check can tell a missing
// parameter from an empty one.
const std::string* find(const std::map<std::string, std::string>& query, const char* name) {
  auto it = query.find(name);
  return it == query.end() ? nullptr : &it->second;
}

}  // namespace

Storage::Storage(fs::path root, std::string key) : root_(std::move(root)), key_(std::move(key)) {}

// Creates root/tmp and the three area folders, then sets only the root to 0700. The subfolders
// keep their default modes, but other users cannot pass through the root to reach them.
void Storage::prepare() const {
  for (const char* folder : {"tmp", "documents", "thumbnails", "ink"}) {
    std::error_code ec;
    fs::create_directories(root_ / folder, ec);
    if (ec)
      throw std::runtime_error("cannot create " + (root_ / folder).string() + ": " + ec.message());
  }
  std::error_code ec;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) throw std::runtime_error("cannot restrict " + root_.string() + ": " + ec.message());
}

// Joins the four parts with newlines, for example
// "PUT\n/storage/documents/{account}/{id}\n1024\n900". A download signs an empty size, and the
// method is part of the text, so a GET signature does not match a PUT.
std::string Storage::signature(std::string_view method, std::string_view path,
                               std::string_view size, std::int64_t expires) const {
  std::string message = std::string(method) + "\n" + std::string(path) + "\n" + std::string(size) +
                        "\n" + std::to_string(expires);
  return to_hex(hmac_sha256(key_, message));
}

// The query carries the same size string that was signed, so check can rebuild the exact text.
// Until set_public_url is called, public_url_ is empty and the address is a bare path.
std::string Storage::upload_url(StorageArea area, const std::string& account, const std::string& id,
                                std::uint64_t size, std::int64_t expires) const {
  std::string path = address_path(area, account, id);
  std::string length = std::to_string(size);
  return public_url_ + path + "?expires=" + std::to_string(expires) + "&size=" + length +
         "&sig=" + signature("PUT", path, length, expires);
}

std::string Storage::download_url(StorageArea area, const std::string& account,
                                  const std::string& id, std::int64_t expires) const {
  std::string path = address_path(area, account, id);
  return public_url_ + path + "?expires=" + std::to_string(expires) +
         "&sig=" + signature("GET", path, "", expires);
}

StorageTarget Storage::check(std::string_view method, std::string_view path,
                             const std::map<std::string, std::string>& query,
                             std::int64_t now) const {
  // /storage/{area}/{account}/{id}
  std::string_view rest = path;
  if (rest.rfind("/storage/", 0) != 0) throw ApiError(404, "Not found");
  // 9 is the length of "/storage/".
  rest.remove_prefix(9);
  // Two more slashes are needed. In documents/A/B, first ends "documents" and second ends the
  // account. Everything after the second slash, further slashes included, becomes the id, which
  // is_uuid then judges.
  std::size_t first = rest.find('/');
  std::size_t second = first == std::string_view::npos ? first : rest.find('/', first + 1);
  if (second == std::string_view::npos) throw ApiError(404, "Not found");
  auto area = area_named(rest.substr(0, first));
  // value_or only fills a placeholder so the struct can be built; the next check throws 404 when
  // the area name was unknown.
  StorageTarget target{area.value_or(StorageArea::documents),
                       std::string(rest.substr(first + 1, second - first - 1)),
                       std::string(rest.substr(second + 1))};
  if (!area || !is_uuid(target.account_id) || !is_uuid(target.id)) {
    throw ApiError(404, "Not found");
  }

  const std::string* expires = find(query, "expires");
  const std::string* size = find(query, "size");
  const std::string* sig = find(query, "sig");
  // Only PUT counts as an upload. Any other method is checked against a signature over its own
  // name and an empty size, so it matches only an address signed for that method.
  bool upload = method == "PUT";
  // The conditions run left to right, so stoll runs only after whole_number has passed, and *size
  // is read only for uploads. A missing sig or a mismatch gives the same 403.
  if (!whole_number(expires) || (upload && !whole_number(size)) || sig == nullptr ||
      !constant_time_equal(*sig,
                           signature(method, path, upload ? *size : "", std::stoll(*expires)))) {
    throw ApiError(403, "This storage address is not valid.");
  }
  // Expiry is checked after the signature, so a forged address is reported as invalid, not as
  // expired. An expires value equal to now already counts as expired.
  if (std::stoll(*expires) <= now) throw ApiError(403, "This storage address has expired.");
  // Uploads get the signed size, the exact body length; downloads keep 0.
  if (upload) target.size = std::stoull(*size);
  return target;
}

fs::path Storage::path(StorageArea area, const std::string& account, const std::string& id) const {
  return root_ / area_name(area) / account / id;
}

// Any error from file_size, including a missing file, gives nullopt instead of throwing.
std::optional<std::uint64_t> Storage::stored_size(StorageArea area, const std::string& account,
                                                  const std::string& id) const {
  std::error_code ec;
  auto size = fs::file_size(path(area, account, id), ec);
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

// write opens this name with O_EXCL, so a name that already exists makes the open fail instead of
// sharing a file.
fs::path Storage::new_temp() const { return root_ / "tmp" / (random_hex(16) + ".part"); }

void Storage::keep(const fs::path& temp, StorageArea area, const std::string& account,
                   const std::string& id) const {
  sync_temp(temp);
  place(temp, area, account, id);
}

void Storage::sync_temp(const fs::path& temp) const { sync(temp); }

void Storage::place(const fs::path& temp, StorageArea area, const std::string& account,
                    const std::string& id) const {
  fs::path destination = path(area, account, id);
  // create_directories and rename throw on failure and leave the temp file where it is. write
  // removes it; otherwise sweep_temp clears it later. A new account's folder is created here on
  // its first file, and rename replaces any file already at the destination.
  fs::create_directories(destination.parent_path());
  fs::rename(temp, destination);
  // Syncing the folder makes the new entry durable, so after a crash the name points at the synced
  // bytes.
  sync(destination.parent_path());
}

// Writes the bytes to a fresh temp file created with mode 0600 and O_EXCL, then passes it to keep.
// On any failure the temp file is removed and the error passes on.
void Storage::write(StorageArea area, const std::string& account, const std::string& id,
                    std::string_view bytes) const {
  fs::path temp = new_temp();
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create", temp);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0, or any error other than EINTR, ends the write: the descriptor is closed and
    // the partial temp file removed before throwing.
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      fail("cannot write", temp);
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  try {
    keep(temp, area, account, id);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
}

// A missing file is not an error; every error here is ignored.
void Storage::remove(StorageArea area, const std::string& account, const std::string& id) const {
  std::error_code ignored;
  fs::remove(path(area, account, id), ignored);
}

// Goes by modification time. With age 3600, a part written two hours ago is removed and one
// written ten minutes ago stays. If the tmp folder cannot be opened, ec is set and the loop has
// nothing to visit.
void Storage::sweep_temp(std::chrono::seconds age) const {
  auto cutoff = fs::file_time_type::clock::now() - age;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root_ / "tmp", ec)) {
    std::error_code ignored;
    // When the time cannot be read, last_write_time returns file_time_type::min(), which lies
    // below any cutoff, so removal is tried.
    if (entry.last_write_time(ignored) < cutoff) fs::remove(entry.path(), ignored);
  }
}

}  // namespace trovek::service
