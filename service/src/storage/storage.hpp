#pragma once
// Files kept for the accounts (document bytes, thumbnails, ink backup pieces) in one folder,
// reached by browsers through signed, expiring addresses on this service:
//
//   {public url}/storage/{area}/{account}/{id}?expires=UNIX[&size=BYTES]&sig=HEX
//
// The signature (HMAC-SHA-256 with the storage key) covers the method, the path, the size of
// an upload and the expiry, so an address cannot be turned into another one or made to last.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace trovek::service {

enum class StorageArea { documents, thumbnails, ink };

// What a valid storage address names.
struct StorageTarget {
  StorageArea area;
  std::string account_id;
  std::string id;
  std::uint64_t size = 0;  // uploads: the exact length the body must have
};

class Storage {
 public:
  Storage(std::filesystem::path root, std::string key);

  // Creates the folders (owner only) when missing.
  void prepare() const;
  // The address browsers reach the service at; set once before serving.
  void set_public_url(std::string url) { public_url_ = std::move(url); }

  std::string upload_url(StorageArea area, const std::string& account, const std::string& id,
                         std::uint64_t size, std::int64_t expires) const;
  std::string download_url(StorageArea area, const std::string& account, const std::string& id,
                           std::int64_t expires) const;
  // The target of a signed address requested with `method`; ApiError 403 when the signature
  // does not match or has expired, 404 when the path is no storage address.
  StorageTarget check(std::string_view method, std::string_view path,
                      const std::map<std::string, std::string>& query, std::int64_t now) const;

  std::filesystem::path path(StorageArea area, const std::string& account,
                             const std::string& id) const;
  // The length of the stored file, when there is one.
  std::optional<std::uint64_t> stored_size(StorageArea area, const std::string& account,
                                           const std::string& id) const;
  // A new file name for bytes on their way in.
  std::filesystem::path new_temp() const;
  // Puts a complete temporary file in place, synced to disk first; the place takes the whole
  // file or nothing. The two steps apart: syncing may take long, placing is quick.
  void keep(const std::filesystem::path& temp, StorageArea area, const std::string& account,
            const std::string& id) const;
  void sync_temp(const std::filesystem::path& temp) const;
  void place(const std::filesystem::path& temp, StorageArea area, const std::string& account,
             const std::string& id) const;
  // Writes small bytes in place the same way.
  void write(StorageArea area, const std::string& account, const std::string& id,
             std::string_view bytes) const;
  void remove(StorageArea area, const std::string& account, const std::string& id) const;
  // Removes temporary files older than `age` (uploads that never finished).
  void sweep_temp(std::chrono::seconds age) const;

 private:
  std::string signature(std::string_view method, std::string_view path, std::string_view size,
                        std::int64_t expires) const;

  std::filesystem::path root_;
  std::string key_;
  std::string public_url_;
};

}  // namespace trovek::service
