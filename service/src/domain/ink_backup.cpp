/*
 * Plans ink backup writes for each origin. The pieces held for an origin form a run that reaches
 * up to its last piece's `through`, or 0 when none are held. backup_state reports that end and,
 * when the run holds many small pieces, the point from which a compacting resend may start.
 * plan_commit checks that the pieces a device sends either continue each run or resend it from
 * that point, and sorts them into added, replaced and dropped.
 */
#include "domain/ink_backup.hpp"

#include <algorithm>

namespace trovek::service {

std::optional<std::int64_t> compact_from(const std::vector<HeldPiece>& run) {
  // Compaction is proposed only when the run has more than compact_after_pieces pieces and at
  // least compact_after_small of them span less than small_piece_width; it then starts at the
  // first small piece in run order.
  if (run.size() <= compact_after_pieces) return std::nullopt;
  auto small = [](const HeldPiece& piece) {
    return piece.through - piece.from < small_piece_width;
  };
  if (static_cast<std::size_t>(std::count_if(run.begin(), run.end(), small)) <
      compact_after_small) {
    return std::nullopt;
  }
  return std::find_if(run.begin(), run.end(), small)->from;
}

nlohmann::json backup_state(const HeldRuns& held) {
  nlohmann::json have = nlohmann::json::object();
  nlohmann::json compact = nlohmann::json::object();
  for (const auto& [origin, run] : held) {
    if (run.empty()) continue;
    // The last piece's `through` is taken as how far the origin's run reaches.
    have[origin] = run.back().through;
    if (auto from = compact_from(run)) compact[origin] = *from;
  }
  nlohmann::json state = {{"have", have}};
  if (!compact.empty()) state["compact_from"] = compact;
  return state;
}

CommitPlan plan_commit(const HeldRuns& held, const std::vector<NewPiece>& pieces) {
  CommitPlan plan;
  std::vector<std::string> origins;
  // Origins are kept in the order they first appear, and the plan's lists follow that order.
  for (const auto& piece : pieces) {
    if (std::find(origins.begin(), origins.end(), piece.origin) == origins.end()) {
      origins.push_back(piece.origin);
    }
  }
  static const std::vector<HeldPiece> none;
  for (const auto& origin : origins) {
    auto it = held.find(origin);
    const std::vector<HeldPiece>& run = it == held.end() ? none : it->second;
    std::int64_t have = run.empty() ? 0 : run.back().through;
    std::optional<std::int64_t> resend_from = compact_from(run);

    std::vector<NewPiece> sent;
    for (const auto& piece : pieces) {
      if (piece.origin == origin) sent.push_back(piece);
    }
    // The pieces count as a resend when compaction is proposed, this origin's first sent piece
    // starts exactly at that point, and that point is not already the end. `sent` is never empty
    // here, because its origin was taken from `pieces`.
    bool resending = resend_from && sent.front().from == *resend_from && *resend_from != have;
    std::int64_t end = resending ? *resend_from : have;
    for (const auto& piece : sent) {
      // Each piece must start where the one before it ended: with have at 100, a piece from 80 is
      // a conflict and one from 120 is a gap.
      if (piece.from != end) {
        plan.refusal = piece.from < end ? CommitPlan::Refusal::conflict : CommitPlan::Refusal::gap;
        plan.detail = piece.from < end
                          ? "Another device backed up ink since this backup state was read; "
                            "read it again."
                          : "A piece of " + origin + " starts at " + std::to_string(piece.from) +
                                " but the backup holds it up to " + std::to_string(end) + ".";
        return plan;
      }
      end = piece.through;
    }

    // A resend that stops short of the held end is set aside as dropped, and the commit is not
    // refused.
    if (resending && end < have) {
      plan.dropped.insert(plan.dropped.end(), sent.begin(), sent.end());
      continue;
    }
    if (resending) {
      for (const auto& piece : run) {
        // Held pieces that start at or after the compaction point give way to the resent ones.
        if (piece.from >= *resend_from) plan.replaced.push_back(piece.id);
      }
    }
    plan.added.insert(plan.added.end(), sent.begin(), sent.end());
  }
  return plan;
}

}  // namespace trovek::service
