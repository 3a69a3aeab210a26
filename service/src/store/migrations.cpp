// Schema history of the service database. Each step runs once, in order, in its own
// transaction; PRAGMA user_version records how many have run. Append, never edit.

#include <algorithm>
#include <array>

#include "store/store.hpp"

namespace trovek::service {

namespace {

constexpr std::array<const char*, 6> migrations = {
    // 1: accounts, sign-in, the data records and the change log.
    R"sql(
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  last_sign_in_at TEXT,
  relay_secret TEXT,
  link_key TEXT,
  -- change-log sequence below which tombstones were purged: older cursors get 410
  feed_horizon INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE auth_codes (
  code_hash TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  code_challenge TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);

-- A session is one sign-in on one device: the family of its rotating refresh tokens.
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  revoked_at INTEGER
);
CREATE INDEX sessions_account ON sessions(account_id);

CREATE TABLE refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  rotated INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);

CREATE TABLE spaces (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  body TEXT NOT NULL,
  position INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX spaces_account ON spaces(account_id);

CREATE TABLE folders (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  space_id TEXT NOT NULL,
  parent_id TEXT,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX folders_space ON folders(space_id);
CREATE INDEX folders_parent ON folders(parent_id);

-- seq is the stable rowid that the full-text index refers to.
CREATE TABLE notes (
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  space_id TEXT NOT NULL,
  folder_id TEXT,
  title TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL DEFAULT '',
  page_count INTEGER NOT NULL DEFAULT 2,
  inked INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL,
  text_by TEXT NOT NULL
);
CREATE INDEX notes_space ON notes(space_id, updated_at);
CREATE INDEX notes_folder ON notes(folder_id);
CREATE VIRTUAL TABLE notes_text USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2');

CREATE TABLE documents (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  space_id TEXT NOT NULL,
  folder_id TEXT,
  name TEXT NOT NULL,
  type TEXT NOT NULL,
  size INTEGER NOT NULL DEFAULT 0,
  content_type TEXT,
  has_thumbnail INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX documents_space ON documents(space_id);
CREATE INDEX documents_folder ON documents(folder_id);

CREATE TABLE annotations (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  document_id TEXT NOT NULL,
  page INTEGER,
  quote TEXT,
  prefix TEXT,
  suffix TEXT,
  start_offset INTEGER,
  end_offset INTEGER,
  text TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX annotations_document ON annotations(document_id);

CREATE TABLE settings (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (account_id, key)
) WITHOUT ROWID;

-- The change feed: the latest change of every record of an account, live or deleted. A write
-- replaces the record's row, so its seq (the feed cursor) moves to the end; a deletion leaves
-- a tombstone (the JSON the feed reports) until the retention horizon passes.
CREATE TABLE changes (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  record_id TEXT NOT NULL,
  tombstone TEXT,
  origin TEXT,
  changed_at INTEGER NOT NULL,
  UNIQUE (account_id, kind, record_id)
);
CREATE INDEX changes_feed ON changes(account_id, seq);
CREATE INDEX changes_tombstones ON changes(changed_at) WHERE tombstone IS NOT NULL;
)sql",

    // 2: file uploads, the ink backup and the calendar.
    R"sql(
-- Document uploads that were handed a storage target and are not complete yet.
CREATE TABLE uploads (
  doc_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  space_id TEXT NOT NULL,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  content_type TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX uploads_age ON uploads(created_at);

-- Ink backup pieces handed a storage target and not committed yet.
CREATE TABLE ink_uploads (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  size INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX ink_uploads_age ON ink_uploads(created_at);

-- Committed pieces: each holds the ink operations of one origin's run after `from_seq` up to
-- and including `through_seq`.
CREATE TABLE ink_pieces (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  origin TEXT NOT NULL,
  from_seq INTEGER NOT NULL,
  through_seq INTEGER NOT NULL,
  size INTEGER NOT NULL,
  committed_at INTEGER NOT NULL
);
CREATE INDEX ink_pieces_run ON ink_pieces(account_id, origin, from_seq);

-- Calendar events; occurrences of repeating ones are worked out when listed.
CREATE TABLE calendar_events (
  id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  title TEXT NOT NULL,
  date TEXT NOT NULL,
  start_time TEXT,
  end_time TEXT,
  all_day INTEGER NOT NULL,
  rrule TEXT NOT NULL,
  alerts TEXT NOT NULL,
  tz TEXT NOT NULL,
  notes TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX calendar_events_account ON calendar_events(account_id, date);
)sql",
    // When a refresh token was rotated: a reuse soon after is a lost answer, later a leak.
    R"sql(
ALTER TABLE refresh_tokens ADD COLUMN rotated_at INTEGER;
UPDATE refresh_tokens SET rotated_at = 0 WHERE rotated != 0;
ALTER TABLE refresh_tokens DROP COLUMN rotated;
)sql",

    // 4: ids that clients choose are unique per account, not across the service: a record is
    // keyed by (account_id, id), so another account's id tells nothing and blocks nothing.
    // Each table is rebuilt with its rows; notes keep their seq, the full-text index's rowid.
    R"sql(
CREATE TABLE spaces_by_account (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  id TEXT NOT NULL,
  body TEXT NOT NULL,
  position INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (account_id, id)
);
INSERT INTO spaces_by_account (account_id, id, body, position, created_at, updated_at)
  SELECT account_id, id, body, position, created_at, updated_at FROM spaces;
DROP TABLE spaces;
ALTER TABLE spaces_by_account RENAME TO spaces;

CREATE TABLE folders_by_account (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  id TEXT NOT NULL,
  space_id TEXT NOT NULL,
  parent_id TEXT,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (account_id, id)
);
INSERT INTO folders_by_account (account_id, id, space_id, parent_id, name, created_at, updated_at)
  SELECT account_id, id, space_id, parent_id, name, created_at, updated_at FROM folders;
DROP TABLE folders;
ALTER TABLE folders_by_account RENAME TO folders;
CREATE INDEX folders_space ON folders(account_id, space_id);
CREATE INDEX folders_parent ON folders(account_id, parent_id);

CREATE TABLE notes_by_account (
  seq INTEGER PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  id TEXT NOT NULL,
  space_id TEXT NOT NULL,
  folder_id TEXT,
  title TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL DEFAULT '',
  page_count INTEGER NOT NULL DEFAULT 2,
  inked INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  revision INTEGER NOT NULL,
  text_by TEXT NOT NULL,
  UNIQUE (account_id, id)
);
INSERT INTO notes_by_account (seq, account_id, id, space_id, folder_id, title, content,
                              page_count, inked, created_at, updated_at, revision, text_by)
  SELECT seq, account_id, id, space_id, folder_id, title, content, page_count, inked,
         created_at, updated_at, revision, text_by FROM notes;
DROP TABLE notes;
ALTER TABLE notes_by_account RENAME TO notes;
CREATE INDEX notes_space ON notes(account_id, space_id, updated_at);
CREATE INDEX notes_folder ON notes(account_id, folder_id);

CREATE TABLE documents_by_account (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  id TEXT NOT NULL,
  space_id TEXT NOT NULL,
  folder_id TEXT,
  name TEXT NOT NULL,
  type TEXT NOT NULL,
  size INTEGER NOT NULL DEFAULT 0,
  content_type TEXT,
  has_thumbnail INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (account_id, id)
);
INSERT INTO documents_by_account (account_id, id, space_id, folder_id, name, type, size,
                                  content_type, has_thumbnail, created_at, updated_at)
  SELECT account_id, id, space_id, folder_id, name, type, size, content_type, has_thumbnail,
         created_at, updated_at FROM documents;
DROP TABLE documents;
ALTER TABLE documents_by_account RENAME TO documents;
CREATE INDEX documents_space ON documents(account_id, space_id);
CREATE INDEX documents_folder ON documents(account_id, folder_id);

CREATE TABLE annotations_by_account (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  id TEXT NOT NULL,
  document_id TEXT NOT NULL,
  page INTEGER,
  quote TEXT,
  prefix TEXT,
  suffix TEXT,
  start_offset INTEGER,
  end_offset INTEGER,
  text TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (account_id, id)
);
INSERT INTO annotations_by_account (account_id, id, document_id, page, quote, prefix, suffix,
                                    start_offset, end_offset, text, created_at, updated_at)
  SELECT account_id, id, document_id, page, quote, prefix, suffix, start_offset, end_offset,
         text, created_at, updated_at FROM annotations;
DROP TABLE annotations;
ALTER TABLE annotations_by_account RENAME TO annotations;
CREATE INDEX annotations_document ON annotations(account_id, document_id);

CREATE TABLE uploads_by_account (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  doc_id TEXT NOT NULL,
  space_id TEXT NOT NULL,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  content_type TEXT,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, doc_id)
);
INSERT INTO uploads_by_account (account_id, doc_id, space_id, name, size, content_type,
                                created_at)
  SELECT account_id, doc_id, space_id, name, size, content_type, created_at FROM uploads;
DROP TABLE uploads;
ALTER TABLE uploads_by_account RENAME TO uploads;
CREATE INDEX uploads_age ON uploads(created_at);
)sql",

    // 5: what people send from the feedback page, for whoever runs the service to read.
    R"sql(
CREATE TABLE feedback (
  id INTEGER PRIMARY KEY,
  received_at TEXT NOT NULL,
  app TEXT NOT NULL,
  version TEXT NOT NULL,
  message TEXT NOT NULL,
  reply_to TEXT
);
)sql",

    // 6: calendar events join the change feed; the events saved before it enter the log once,
    // stamped no earlier than any change already logged.
    R"sql(
INSERT INTO changes (account_id, kind, record_id, tombstone, origin, changed_at)
  SELECT account_id, 'calendar', id, NULL, NULL,
         (SELECT coalesce(max(changed_at), 0) FROM changes)
  FROM calendar_events ORDER BY account_id, id;
)sql",
};

}  // namespace

void migrate(sqlite::Database& db) { migrate(db, migrations.size()); }

void migrate(sqlite::Database& db, std::size_t version) {
  auto version_query = db.prepare("PRAGMA user_version");
  version_query.step();
  auto applied = static_cast<std::size_t>(version_query.column_int64(0));
  version_query.reset();
  if (applied > migrations.size()) {
    throw sqlite::Error(SQLITE_ERROR, "the database was written by a newer service (schema " +
                                          std::to_string(applied) + ")");
  }
  for (std::size_t step = applied; step < std::min(version, migrations.size()); ++step) {
    sqlite::Transaction tx(db);
    db.exec(migrations[step]);
    db.exec("PRAGMA user_version = " + std::to_string(step + 1));
    tx.commit();
  }
}

}  // namespace trovek::service
