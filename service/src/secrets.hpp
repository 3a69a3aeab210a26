#pragma once
// The service's secrets, kept as files in its data folder, readable by the owner only, made
// on first start and never built in.

#include <filesystem>
#include <string>

namespace trovek::service {

struct Secrets {
  std::string signing_key;  // raw bytes of the HMAC key that signs access tokens
  std::string anon_key;     // the public key apps send as `apikey`
  std::string storage_key;  // raw bytes of the HMAC key that signs storage addresses
};

// Creates the data folder (owner-only) when missing.
void prepare_data_dir(const std::filesystem::path& dir);

// Reads the secrets, creating each one that is missing.
Secrets load_or_create_secrets(const std::filesystem::path& dir);

}  // namespace trovek::service
