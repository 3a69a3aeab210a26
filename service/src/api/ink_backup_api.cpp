// The ink backup: the state (what each origin's run is held up to), upload targets for
// pieces, the compare-and-set commit, and the restore listing with download addresses.
// Pieces are opaque bytes here; the rules of what may be committed are in
// domain/ink_backup.hpp.

#include "api/body.hpp"
#include "api/routes.hpp"
#include "domain/documents.hpp"
#include "domain/ink_backup.hpp"
#include "util/crypto.hpp"

namespace trovek::service {

namespace {

// How long signed download and upload addresses stay usable, in seconds.
constexpr std::int64_t address_lifetime_s = 3600;
// The most entries `list_field` allows in `sizes` or `pieces`.
constexpr std::size_t most_pieces = 1000;

// Groups the account's committed pieces by origin, each run in ascending `from_seq` as the query
// orders them.
HeldRuns held_runs(Connection& c, const std::string& account) {
  HeldRuns held;
  auto q = c.sql(
      "SELECT origin, id, from_seq, through_seq FROM ink_pieces WHERE account_id = ?1"
      " ORDER BY origin, from_seq");
  q->bind(1, account);
  while (q->step() == StepResult::Row) {
    held[q->column_text(0)].push_back({q->column_text(1), q->column_int64(2), q->column_int64(3)});
  }
  return held;
}

// With `restore=true`, and only then, every held piece is listed with a download address; all of
// the addresses share one expiry an hour ahead.
Response state(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string* restore = request.query_value("restore");
  HeldRuns held = ctx.store.read([&](Connection& c) { return held_runs(c, caller.account_id); });
  json answer = backup_state(held);
  if (restore != nullptr && *restore == "true") {
    std::int64_t expires = now_ms() / 1000 + address_lifetime_s;
    json pieces = json::array();
    for (const auto& [origin, run] : held) {
      for (const auto& piece : run) {
        pieces.push_back({{"id", piece.id},
                          {"origin", origin},
                          {"from", piece.from},
                          {"through", piece.through},
                          {"url", ctx.storage.download_url(StorageArea::ink, caller.account_id,
                                                           piece.id, expires)}});
      }
    }
    answer["pieces"] = std::move(pieces);
  }
  return Response::json(answer);
}

// A JSON array member of 1 to `most_pieces` entries.
const json& list_field(const json& body, const char* key) {
  if (!body.contains(key) || !body[key].is_array() || body[key].empty() ||
      body[key].size() > most_pieces) {
    throw ApiError(400, std::string("`") + key + "` must list 1 to " + std::to_string(most_pieces) +
                            " entries");
  }
  return body[key];
}

// Every size is checked before anything is written, so one bad entry leaves no upload rows. Each
// size gets a fresh id recorded as a waiting upload, and `ids[i]` and `sizes[i]` pair by index
// when the addresses are built after the transaction.
Response upload_targets(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  json body = object_body(request);
  std::vector<std::uint64_t> sizes;
  for (const json& size : list_field(body, "sizes")) {
    // Checked as signed first, so a negative count is refused here rather than read as a huge
    // unsigned size.
    if (!size.is_number_integer() || size.get<std::int64_t>() < 1) {
      throw ApiError(400, "Each of `sizes` must be a byte count above 0");
    }
    if (size.get<std::uint64_t>() > ctx.config.upload_limit) {
      throw ApiError(413, "A piece is larger than the " + size_text(ctx.config.upload_limit) +
                              " this service accepts.");
    }
    sizes.push_back(size.get<std::uint64_t>());
  }
  std::vector<std::string> ids;
  ctx.store.write_account(caller.account_id, [&](Connection& c) {
    for (std::uint64_t size : sizes) {
      ids.push_back(new_uuid());
      auto q = c.sql(
          "INSERT INTO ink_uploads (id, account_id, size, created_at) VALUES (?1, ?2, ?3, ?4)");
      q->bind(1, ids.back()).bind(2, caller.account_id).bind(3, static_cast<std::int64_t>(size));
      q->bind(4, now_ms());
      q->step();
    }
  });
  std::int64_t expires = now_ms() / 1000 + address_lifetime_s;
  json targets = json::array();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    targets.push_back({{"id", ids[i]},
                       {"url", ctx.storage.upload_url(StorageArea::ink, caller.account_id, ids[i],
                                                      sizes[i], expires)},
                       {"headers", {{"Content-Type", "application/octet-stream"}}}});
  }
  return Response::json(targets);
}

struct SentPiece {
  NewPiece piece;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> stored;
};

// `origin` is limited by `size()`, which counts bytes. A piece from 0 through 5 covers sequence
// numbers 1 to 5.
SentPiece sent_piece(const json& entry) {
  if (!entry.is_object()) throw ApiError(400, "Each of `pieces` must be an object");
  SentPiece sent;
  sent.piece.id = uuid_field(entry, "id");
  sent.piece.origin = text_field(entry, "origin");
  if (sent.piece.origin.empty() || sent.piece.origin.size() > 200) {
    throw ApiError(400, "`origin` must be 1 to 200 characters");
  }
  sent.piece.from = integer_field(entry, "from");
  sent.piece.through = integer_field(entry, "through");
  if (sent.piece.from < 0 || sent.piece.through <= sent.piece.from) {
    throw ApiError(400, "A piece must cover `from` < seq ≤ `through`, from 0 on");
  }
  std::int64_t size = integer_field(entry, "size");
  if (size < 1) throw ApiError(400, "`size` must be above 0");
  sent.size = static_cast<std::uint64_t>(size);
  return sent;
}

// Ids of the pieces whose upload is not waiting (never handed out, committed, or forgotten) or
// whose bytes have not all arrived at the size given.
json missing_pieces(Connection& c, const std::string& account, const std::vector<SentPiece>& sent) {
  json missing = json::array();
  for (const auto& s : sent) {
    auto q = c.sql("SELECT size FROM ink_uploads WHERE id = ?1 AND account_id = ?2");
    q->bind(1, s.piece.id).bind(2, account);
    if (q->step() != StepResult::Row || static_cast<std::uint64_t>(q->column_int64(0)) != s.size ||
        s.stored != s.size) {
      missing.push_back(s.piece.id);
    }
  }
  return missing;
}

// Pieces that were committed or dropped no longer wait.
void forget_uploads(Connection& c, const std::string& account,
                    const std::vector<NewPiece>& pieces) {
  for (const auto& piece : pieces) {
    auto q = c.sql("DELETE FROM ink_uploads WHERE id = ?1 AND account_id = ?2");
    q->bind(1, piece.id).bind(2, account);
    q->step();
  }
}

// Stored sizes are read from storage before the transaction opens. Inside it, the plan is judged
// first (409 if moved, 422 on a gap), then arrival (424). After that, replaced pieces are deleted,
// added ones inserted and their uploads forgotten. Storage bytes are removed only after the
// transaction returns, so a refused commit deletes nothing.
Response commit(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  json body = object_body(request);
  std::vector<SentPiece> sent;
  for (const json& entry : list_field(body, "pieces")) {
    sent.push_back(sent_piece(entry));
    // Compares each new entry with the ones before it, which is at most about half a million
    // comparisons for 1,000 pieces.
    for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
      if (sent[i].piece.id == sent.back().piece.id) {
        throw ApiError(400, "Piece " + sent[i].piece.id + " is listed twice");
      }
    }
    sent.back().stored =
        ctx.storage.stored_size(StorageArea::ink, caller.account_id, sent.back().piece.id);
  }

  CommitPlan plan;
  json answer = ctx.store.write_account(caller.account_id, [&](Connection& c) {
    std::vector<NewPiece> pieces;
    for (const auto& s : sent) pieces.push_back(s.piece);
    // A stale state first: the client cuts its pieces again from the new one, so which of
    // these pieces arrived no longer matters.
    plan = plan_commit(held_runs(c, caller.account_id), pieces);
    if (plan.refusal == CommitPlan::Refusal::conflict) {
      throw ApiError(409, plan.detail, {{"code", "backup_moved"}});
    }
    if (plan.refusal == CommitPlan::Refusal::gap) {
      throw ApiError(422, plan.detail, {{"code", "backup_gap"}});
    }
    if (json missing = missing_pieces(c, caller.account_id, sent); !missing.empty()) {
      throw ApiError(424,
                     "Piece " + missing[0].get<std::string>() + " has not arrived whole; " +
                         "upload it again.",
                     {{"code", "piece_missing"}, {"pieces", missing}});
    }

    for (const auto& id : plan.replaced) {
      auto q = c.sql("DELETE FROM ink_pieces WHERE id = ?1 AND account_id = ?2");
      q->bind(1, id).bind(2, caller.account_id);
      q->step();
    }
    std::int64_t now = now_ms();
    // Only pieces the plan added are inserted, in the order they were sent; the others are not
    // inserted.
    for (const auto& s : sent) {
      if (std::none_of(plan.added.begin(), plan.added.end(),
                       [&](const NewPiece& p) { return p.id == s.piece.id; })) {
        continue;
      }
      auto q = c.sql(
          "INSERT INTO ink_pieces (id, account_id, origin, from_seq, through_seq, size,"
          " committed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      q->bind(1, s.piece.id).bind(2, caller.account_id).bind(3, s.piece.origin);
      q->bind(4, s.piece.from).bind(5, s.piece.through).bind(6, static_cast<std::int64_t>(s.size));
      q->bind(7, now);
      q->step();
    }
    forget_uploads(c, caller.account_id, plan.added);
    forget_uploads(c, caller.account_id, plan.dropped);
    return backup_state(held_runs(c, caller.account_id));
  });
  for (const auto& id : plan.replaced) ctx.storage.remove(StorageArea::ink, caller.account_id, id);
  for (const auto& piece : plan.dropped) {
    ctx.storage.remove(StorageArea::ink, caller.account_id, piece.id);
  }
  return Response::json(answer);
}

}  // namespace

void add_ink_backup_routes(Router& router, ApiContext& ctx) {
  router.add("GET", "/ink-backup", [&ctx](Request& r) { return state(ctx, r); });
  router.add("POST", "/ink-backup/uploads", [&ctx](Request& r) { return upload_targets(ctx, r); });
  router.add("POST", "/ink-backup/commit", [&ctx](Request& r) { return commit(ctx, r); });
}

}  // namespace trovek::service
