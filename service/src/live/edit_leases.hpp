#pragma once
// Who may change a note's text right now: the device holding its edit lease on the live
// socket. Text changes from anyone else are refused while a lease is held.

#include <optional>
#include <string>

namespace trovek::service {

class Connection;

class EditLeases {
 public:
  virtual ~EditLeases() = default;
  // The origin id of the page holding the note's lease, when one does; read through `c`, the
  // write's own connection, where the leases are kept in the database.
  virtual std::optional<std::string> holder(Connection& c, const std::string& account_id,
                                            const std::string& note_id) const = 0;
};

}  // namespace trovek::service
