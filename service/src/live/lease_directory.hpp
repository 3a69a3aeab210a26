#pragma once
// Edit leases shared between instances: the live hub keeps its own pages' channels and asks
// the directory before a page of its own takes a note's lease, so that one page holds it
// across every instance; the directory tells the hubs of the other instances what changed.

#include <optional>
#include <string>

namespace trovek::service {

class LeaseDirectory {
 public:
  virtual ~LeaseDirectory() = default;
  // Makes the page `origin` on this instance the note's holder, unless a page on another
  // instance that is still running holds it: then answers that page's origin.
  virtual std::optional<std::string> take(const std::string& account_id, const std::string& note_id,
                                          const std::string& origin) = 0;
  // This instance's holder let go and nobody here takes over.
  virtual void drop(const std::string& account_id, const std::string& note_id) = 0;
  // Asks whichever instance the holder is on to send it `release_request`.
  virtual void ask_release(const std::string& account_id, const std::string& note_id) = 0;
  // The note's holder on any running instance, when there is one.
  virtual std::optional<std::string> held_by(const std::string& account_id,
                                             const std::string& note_id) = 0;
};

// What the hub hears from the other instances' hubs.
class LeaseEvents {
 public:
  virtual ~LeaseEvents() = default;
  // A page on another instance took the note's lease (`holder`), or let go (nothing).
  virtual void holder_changed_elsewhere(const std::string& account_id, const std::string& note_id,
                                        const std::optional<std::string>& holder) = 0;
  // A page on another instance claims the note.
  virtual void release_asked_elsewhere(const std::string& account_id,
                                       const std::string& note_id) = 0;
};

}  // namespace trovek::service
