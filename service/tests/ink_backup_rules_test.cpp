#include <gtest/gtest.h>

#include "domain/ink_backup.hpp"

namespace trovek::service {
namespace {

// A run of `count` pieces of `width` sequence numbers each, from 0.
std::vector<HeldPiece> run_of(int count, std::int64_t width) {
  std::vector<HeldPiece> run;
  for (int i = 0; i < count; ++i) {
    run.push_back({"p" + std::to_string(i), i * width, (i + 1) * width});
  }
  return run;
}

TEST(InkBackupRules, AsksForARunAgainWhenItIsHeldInManySmallPieces) {
  struct Case {
    const char* name;
    std::vector<HeldPiece> run;
    std::optional<std::int64_t> from;
  };
  std::vector<HeldPiece> mixed = run_of(12, 1000);
  for (int i = 0; i < 8; ++i) mixed.push_back({"s" + std::to_string(i), 12000 + i, 12001 + i});
  const std::vector<Case> cases = {
      {"few pieces", run_of(16, 10), std::nullopt},
      {"many small pieces", run_of(17, 10), 0},
      {"many full pieces", run_of(40, 1000), std::nullopt},
      {"full pieces, then small ones", mixed, 12000},
      {"not enough small ones", std::vector<HeldPiece>(mixed.begin(), mixed.end() - 1),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact_from(c.run), c.from);
  }
}

TEST(InkBackupRules, ACommitContinuesEachRunOrResendsItFromWhereAsked) {
  HeldRuns held = {{"a", run_of(2, 50)}, {"b", run_of(17, 10)}};
  using Refusal = CommitPlan::Refusal;
  struct Case {
    const char* name;
    std::vector<NewPiece> pieces;
    Refusal refusal;
    std::vector<std::string> added, replaced, dropped;
  };
  const std::vector<Case> cases = {
      {"continues",
       {{"n1", "a", 100, 150}, {"n2", "a", 150, 160}},
       Refusal::none,
       {"n1", "n2"},
       {},
       {}},
      {"a new run", {{"n1", "c", 0, 5}}, Refusal::none, {"n1"}, {}, {}},
      {"stale: overlaps", {{"n1", "a", 50, 120}}, Refusal::conflict, {}, {}, {}},
      {"a gap", {{"n1", "a", 120, 130}}, Refusal::gap, {}, {}, {}},
      {"a gap inside the commit",
       {{"n1", "a", 100, 110}, {"n2", "a", 111, 120}},
       Refusal::gap,
       {},
       {},
       {}},
      {"a resend reaching as far",
       {{"n1", "b", 0, 170}},
       Refusal::none,
       {"n1"},
       {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11", "p12", "p13",
        "p14", "p15", "p16"},
       {}},
      {"a resend falling short", {{"n1", "b", 0, 100}}, Refusal::none, {}, {}, {"n1"}},
      {"a resend of a run not asked for", {{"n1", "a", 0, 120}}, Refusal::conflict, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommitPlan plan = plan_commit(held, c.pieces);
    EXPECT_EQ(plan.refusal, c.refusal);
    EXPECT_EQ(plan.detail.empty(), plan.refusal == Refusal::none);
    std::vector<std::string> added, dropped;
    for (const auto& p : plan.added) added.push_back(p.id);
    for (const auto& p : plan.dropped) dropped.push_back(p.id);
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(plan.replaced, c.replaced);
    EXPECT_EQ(dropped, c.dropped);
  }
  EXPECT_EQ(backup_state(held),
            (nlohmann::json{{"have", {{"a", 100}, {"b", 170}}}, {"compact_from", {{"b", 0}}}}));
}

}  // namespace
}  // namespace trovek::service
