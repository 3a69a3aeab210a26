#pragma once
// The ink backup's rules. Each origin's run is held as pieces, each covering the operations
// after `from` up to and including `through`, one after another from 0. A commit must
// continue each run exactly where the backup ends (what the client read may be stale: then it
// overlaps, a conflict), or re-send a run from the point `compact_from` asks for.
//
// Compaction: daily backups leave many small pieces, which a restore downloads one by one.
// When an origin's run is held in more than `compact_after_pieces` pieces and at least
// `compact_after_small` of them are small (covering fewer than `small_piece_width` sequence
// numbers), the backup asks for the run again from the start of its first small piece. A
// re-sent run replaces the pieces from that point on, but only when it reaches at least as far
// as they did; one that falls short (from a device holding less) is dropped and changes
// nothing.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace trovek::service {

inline constexpr std::size_t compact_after_pieces = 16;
inline constexpr std::size_t compact_after_small = 8;
inline constexpr std::int64_t small_piece_width = 500;

struct HeldPiece {
  std::string id;
  std::int64_t from = 0;
  std::int64_t through = 0;
};
// Origin → its pieces in `from` order.
using HeldRuns = std::map<std::string, std::vector<HeldPiece>>;

struct NewPiece {
  std::string id;
  std::string origin;
  std::int64_t from = 0;
  std::int64_t through = 0;
};

// Where the backup wants this run sent again from, if anywhere.
std::optional<std::int64_t> compact_from(const std::vector<HeldPiece>& run);

// The answer of GET /ink-backup and of a commit: `have` (origin → highest seq held) and, when
// any run should be re-sent, `compact_from`.
nlohmann::json backup_state(const HeldRuns& held);

struct CommitPlan {
  enum class Refusal { none, conflict, gap };
  Refusal refusal = Refusal::none;
  std::string detail;                 // for a refusal
  std::vector<NewPiece> added;        // to hold from now on
  std::vector<std::string> replaced;  // held pieces the added ones take the place of
  std::vector<NewPiece> dropped;      // re-sent pieces that fell short, to forget
};

// What committing `pieces` (in the order given per origin) to `held` does.
CommitPlan plan_commit(const HeldRuns& held, const std::vector<NewPiece>& pieces);

}  // namespace trovek::service
