#pragma once
// Where committed writes report their live events (the `note`, `space`, `gone`, `folder`,
// `document`, `annotation` and `calendar` messages, each carrying the writer's `origin`). The
// live hub sends them to the account's connected pages; with instances sharing a database,
// they travel through it to the hubs of them all.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace trovek::service {

class Connection;

class Announcer {
 public:
  virtual ~Announcer() = default;
  // Called inside the write's transaction, just before it commits.
  virtual void committing(Connection&, const std::string& /*account_id*/,
                          const std::vector<nlohmann::json>& /*events*/) {}
  // Called after the write committed, in commit order per account.
  virtual void publish(const std::string& account_id,
                       const std::vector<nlohmann::json>& events) = 0;
};

}  // namespace trovek::service
