#pragma once
// Reading the account's records as the JSON the API answers with.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store/store.hpp"

namespace trovek::service {

using nlohmann::json;

// Record kinds of the change log.
namespace kind {
inline constexpr const char* space = "space";
inline constexpr const char* note = "note";
inline constexpr const char* folder = "folder";
inline constexpr const char* document = "document";
inline constexpr const char* annotation = "annotation";
}  // namespace kind

// Each returns the record when it exists and belongs to the account.
std::optional<json> find_space(Connection& c, const std::string& account, const std::string& id);
std::optional<json> find_note(Connection& c, const std::string& account, const std::string& id);
std::optional<json> find_folder(Connection& c, const std::string& account, const std::string& id);
std::optional<json> find_document(Connection& c, const std::string& account, const std::string& id);
std::optional<json> find_annotation(Connection& c, const std::string& account,
                                    const std::string& id);

// The account's Spaces in display order: by position (those without last), then created_at.
json list_spaces(Connection& c, const std::string& account);
json list_notes(Connection& c, const std::string& space_id);
json search_notes(Connection& c, const std::string& space_id, const std::string& expression);
json list_folders(Connection& c, const std::string& space_id);
json list_documents(Connection& c, const std::string& space_id);
json list_annotations(Connection& c, const std::string& document_id);

// Whether an id is taken by a record of this kind that belongs to another account.
bool owned_elsewhere(Connection& c, const char* kind, const std::string& account,
                     const std::string& id);

}  // namespace trovek::service
