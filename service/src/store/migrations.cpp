// Schema history of the service database, one list per dialect. Each step runs once, in
// order, in its own transaction; the database records how many have run (SQLite in PRAGMA
// user_version, PostgreSQL in schema_version). Append, never edit; a change of the schema
// appends a step to both lists.

#include <algorithm>
#include <array>

#include "store/postgres_connection.hpp"
#include "store/sqlite_connection.hpp"

namespace trovek::service {

namespace {

// Index i holds step i + 1, and user_version counts the steps applied, so a database at version 3
// runs indexes 3, 4 and 5 next. The array size is the newest SQLite version, and migrate refuses
// any database that records a higher one. Step 4 copies each table's rows before dropping it and
// renaming the copy, which relies on the whole step running inside one transaction. Step 6 stamps
// the backfilled rows with the log's largest changed_at, or 0 when the log is empty.
constexpr std::array<const char*, 6> sqlite_migrations = {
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

// PostgreSQL came when SQLite's schema stood at step 6: its first step is that schema (step 6
// itself only brought rows of older databases into the change log). Integers
// are 64-bit; text that is compared or ordered compares byte by byte, as in SQLite.
constexpr std::array<const char*, 2> postgresql_migrations = {
    R"sql(
CREATE EXTENSION IF NOT EXISTS unaccent;

CREATE TABLE accounts (
  id TEXT COLLATE "C" PRIMARY KEY,
  email TEXT COLLATE "C" NOT NULL UNIQUE,
  name TEXT NOT NULL DEFAULT '',
  created_at TEXT COLLATE "C" NOT NULL,
  updated_at TEXT COLLATE "C" NOT NULL,
  last_sign_in_at TEXT COLLATE "C",
  relay_secret TEXT,
  link_key TEXT,
  -- change-log sequence below which tombstones were purged: older cursors get 410
  feed_horizon BIGINT NOT NULL DEFAULT 0
);

CREATE TABLE auth_codes (
  code_hash TEXT COLLATE "C" PRIMARY KEY,
  account_id TEXT COLLATE "C" NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  code_challenge TEXT NOT NULL,
  expires_at BIGINT NOT NULL,
  used BIGINT NOT NULL DEFAULT 0
);

CREATE TABLE sessions (
  id TEXT COLLATE "C" PRIMARY KEY,
  account_id TEXT COLLATE "C" NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  revoked_at BIGINT
);
CREATE INDEX sessions_account ON sessions(account_id);

CREATE TABLE refresh_tokens (
  token_hash TEXT COLLATE "C" PRIMARY KEY,
  session_id TEXT COLLATE "C" NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  rotated_at BIGINT
);
CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);

CREATE TABLE spaces (
  account_id TEXT COLLATE "C" NOT NULL REFERENCES accounts(id),
  id TEXT COLLATE "C" NOT NULL,
  body TEXT NOT NULL,
  position BIGINT,
  created_at TEXT COLLATE "C" NOT NULL,
  updated_at TEXT COLLATE "C" NOT NULL,
  PRIMARY KEY (account_id, id)
);

CREATE TABLE folders (
  account_id TEXT COLLATE "C" NOT NULL REFERENCES accounts(id),
  id TEXT COLLATE "C" NOT NULL,
  space_id TEXT COLLATE "C" NOT NULL,
  parent_id TEXT COLLATE "C",
  name TEXT COLLATE "C" NOT NULL,
  created_at TEXT COLLATE "C" NOT NULL,
  updated_at TEXT COLLATE "C" NOT NULL,
  PRIMARY KEY (account_id, id)
);
CREATE INDEX folders_space ON folders(account_id, space_id);
CREATE INDEX folders_parent ON folders(account_id, parent_id);

-- seq is the stable key that the text index refers to.
CREATE TABLE notes (
  seq BIGSERIAL PRIMARY KEY,
  account_id TEXT COLLATE "C" NOT NULL REFERENCES accounts(id),
  id TEXT COLLATE "C" NOT NULL,
  space_id TEXT COLLATE "C" NOT NULL,
  folder_id TEXT COLLATE "C",
  title TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL DEFAULT '',
  page_count BIGINT NOT NULL DEFAULT 2,
  inked BIGINT NOT NULL DEFAULT 0,
  created_at TEXT COLLATE "C" NOT NULL,
  updated_at TEXT COLLATE "C" NOT NULL,
  revision BIGINT NOT NULL,
  text_by TEXT NOT NULL,
  UNIQUE (account_id, id)
);
CREATE INDEX notes_space ON notes(account_id, space_id, updated_at);
CREATE INDEX notes_folder ON notes(account_id, folder_id);

-- Words are matched without case or accents, as SQLite's unicode61 tokenizer does.
CREATE FUNCTION trovek_fold(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
  RETURN lower(unaccent('unaccent'::regdictionary, $1));
CREATE TABLE notes_text (
  rowid BIGINT PRIMARY KEY,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  words tsvector GENERATED ALWAYS AS
    (to_tsvector('simple', trovek_fold(title)) || to_tsvector('simple', trovek_fold(body))) STORED
);
CREATE INDEX notes_text_words ON notes_text USING gin (words);

CREATE TABLE documents (
  account_id TEXT COLLATE "C" NOT NULL REFERENCES accounts(id),
  id TEXT COLLATE "C" NOT NULL,
  space_id TEXT COLLATE "C" NOT NULL,
  folder_id TEXT COLLATE "C",
  name TEXT NOT NULL,
  type TEXT NOT NULL,
  size BIGINT NOT NULL DEFAULT 0,
  content_type TEXT,
  has_thumbnail BIGINT NOT NULL DEFAULT 0,
  created_at TEXT COLLATE "C" NOT NULL,
  updated_at TEXT COLLATE "C" NOT NULL,
  PRIMARY KEY (account_id, id)
);
CREATE INDEX documents_space ON documents(account_id, space_id);
CREATE INDEX documents_folder ON documents(account_id, folder_id);

CREATE TABLE annotations (
  account_id TEXT COLLATE "C" NOT NULL REFERENCES accounts(id),
  id TEXT COLLATE "C" NOT NULL,
  document_id TEXT COLLATE "C" NOT NULL,
  page BIGINT,
  quote TEXT,
  prefix TEXT,
  suffix TEXT,
  start_offset BIGINT,
  end_offset BIGINT,
  text TEXT NOT NULL DEFAULT '',
  created_at TEXT COLLATE "C" NOT NULL,
  updated_at TEXT COLLATE "C" NOT NULL,
  PRIMARY KEY (account_id, id)
);
CREATE INDEX annotations_document ON annotations(account_id, document_id);

CREATE TABLE settings (
  account_id TEXT COLLATE "C" NOT NULL REFERENCES accounts(id),
  key TEXT COLLATE "C" NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (account_id, key)
);

-- The change feed, as in SQLite. A write takes the next seq for the record's row while it
-- holds its account's lock, so an account's positions follow the order of its commits.
CREATE TABLE changes (
  seq BIGSERIAL PRIMARY KEY,
  account_id TEXT COLLATE "C" NOT NULL,
  kind TEXT COLLATE "C" NOT NULL,
  record_id TEXT COLLATE "C" NOT NULL,
  tombstone TEXT,
  origin TEXT,
  changed_at BIGINT NOT NULL,
  UNIQUE (account_id, kind, record_id)
);
CREATE INDEX changes_feed ON changes(account_id, seq);
CREATE INDEX changes_tombstones ON changes(changed_at) WHERE tombstone IS NOT NULL;

CREATE TABLE uploads (
  account_id TEXT COLLATE "C" NOT NULL REFERENCES accounts(id),
  doc_id TEXT COLLATE "C" NOT NULL,
  space_id TEXT COLLATE "C" NOT NULL,
  name TEXT NOT NULL,
  size BIGINT NOT NULL,
  content_type TEXT,
  created_at BIGINT NOT NULL,
  PRIMARY KEY (account_id, doc_id)
);
CREATE INDEX uploads_age ON uploads(created_at);

CREATE TABLE ink_uploads (
  id TEXT COLLATE "C" PRIMARY KEY,
  account_id TEXT COLLATE "C" NOT NULL REFERENCES accounts(id),
  size BIGINT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX ink_uploads_age ON ink_uploads(created_at);

CREATE TABLE ink_pieces (
  id TEXT COLLATE "C" PRIMARY KEY,
  account_id TEXT COLLATE "C" NOT NULL REFERENCES accounts(id),
  origin TEXT COLLATE "C" NOT NULL,
  from_seq BIGINT NOT NULL,
  through_seq BIGINT NOT NULL,
  size BIGINT NOT NULL,
  committed_at BIGINT NOT NULL
);
CREATE INDEX ink_pieces_run ON ink_pieces(account_id, origin, from_seq);

CREATE TABLE calendar_events (
  id TEXT COLLATE "C" PRIMARY KEY,
  account_id TEXT COLLATE "C" NOT NULL REFERENCES accounts(id),
  title TEXT COLLATE "C" NOT NULL,
  date TEXT COLLATE "C" NOT NULL,
  start_time TEXT COLLATE "C",
  end_time TEXT COLLATE "C",
  all_day BIGINT NOT NULL,
  rrule TEXT NOT NULL,
  alerts TEXT NOT NULL,
  tz TEXT NOT NULL,
  notes TEXT NOT NULL,
  created_at TEXT COLLATE "C" NOT NULL,
  updated_at TEXT COLLATE "C" NOT NULL
);
CREATE INDEX calendar_events_account ON calendar_events(account_id, date);

CREATE TABLE feedback (
  id BIGSERIAL PRIMARY KEY,
  received_at TEXT NOT NULL,
  app TEXT NOT NULL,
  version TEXT NOT NULL,
  message TEXT NOT NULL,
  reply_to TEXT
);

-- Live messages too large for a notification, read by every instance's listener once.
CREATE TABLE live_messages (
  id BIGSERIAL PRIMARY KEY,
  body TEXT NOT NULL,
  sent_at BIGINT NOT NULL
);
CREATE INDEX live_messages_age ON live_messages(sent_at);
)sql",
    R"sql(
-- Note edit leases of every instance: the holding page and the instance its socket is on.
CREATE TABLE note_leases (
  account_id TEXT NOT NULL,
  note_id TEXT NOT NULL,
  origin TEXT NOT NULL,
  instance INTEGER NOT NULL,
  PRIMARY KEY (account_id, note_id)
);

-- An instance runs while one of its connections holds the advisory lock (7311, its number);
-- PostgreSQL lets go of it when that connection or the instance ends.
CREATE FUNCTION instance_running(instance INTEGER) RETURNS BOOLEAN
LANGUAGE SQL AS $$
  SELECT EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND granted
                 AND classid = 7311 AND objid = instance::oid AND objsubid = 2)
$$;
)sql",
};

// Instances starting together on one database migrate it one at a time.
constexpr const char* migration_lock =
    "SELECT pg_advisory_lock(hashtextextended('trovek schema', 0))";
// Uses the same key as migration_lock. PostgreSQL holds advisory locks per session, so the unlock
// has to run on the connection that took the lock.
constexpr const char* migration_unlock =
    "SELECT pg_advisory_unlock(hashtextextended('trovek schema', 0))";

// Holds the schema lock for the whole run. A second instance waits at the lock, then reads the
// version the first one wrote and finds nothing left to do. Each step commits together with its
// new version, so a failure leaves the database at the last step that succeeded, and the next
// start resumes there.
void migrate_postgresql(PostgresConnection& c) {
  // pg_advisory_lock blocks until no other session holds this key.
  c.exec(migration_lock);
  try {
    // Created outside any step's transaction. On a new database the table is empty, which reads as
    // version 0 below.
    c.exec("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
    std::size_t applied = 0;
    {
      // The table holds at most one row, because each step deletes before inserting; no row leaves
      // applied at 0.
      auto q = c.sql("SELECT version FROM schema_version");
      if (q->step() == StepResult::Row) applied = static_cast<std::size_t>(q->column_int64(0));
    }
    // A version above the known steps means the schema holds steps this code does not have, so the
    // run stops before touching it.
    if (applied > postgresql_migrations.size()) {
      throw std::runtime_error("the database was written by a newer service (schema " +
                               std::to_string(applied) + ")");
    }
    // The loop starts at the recorded version. Version 0 runs both steps, version 1 runs only the
    // note leases, and version 2 runs none.
    for (std::size_t step = applied; step < postgresql_migrations.size(); ++step) {
      // The step's DDL and its version row share one transaction, and PostgreSQL DDL is
      // transactional, so a step counts as applied exactly when its changes commit.
      c.begin(Connection::Access::write);
      try {
        c.exec(postgresql_migrations[step]);
        // Deleting and then inserting keeps a single row holding step + 1, the number of steps now
        // applied.
        c.exec("DELETE FROM schema_version");
        c.exec("INSERT INTO schema_version VALUES (" + std::to_string(step + 1) + ")");
        c.commit();
      } catch (...) {
        // Rolls back the half-run step so that neither its tables nor a version change remain. The
        // rethrow reaches the outer handler, which releases the lock.
        c.rollback();
        throw;
      }
    }
  } catch (...) {
    // Skips the unlock on a broken connection, so the original error is the one rethrown.
    // PostgreSQL drops a session's advisory locks when the session ends.
    if (!c.broken()) c.exec(migration_unlock);
    throw;
  }
  // Released only after every step has committed, so the next instance to get the lock sees the
  // final version.
  c.exec(migration_unlock);
}

}  // namespace

// Brings the file up to the newest step.
void migrate(sqlite::Database& db) { migrate(db, sqlite_migrations.size()); }

// Runs steps from the stored user_version up to version, capped at the number of steps. A version
// at or below the stored one runs nothing, and no step is ever undone. For example, stored 2 and
// version 4 run indexes 2 and 3, leaving user_version at 4.
void migrate(sqlite::Database& db, std::size_t version) {
  // A new SQLite file reports user_version 0, so every step runs.
  auto version_query = db.prepare("PRAGMA user_version");
  version_query.step();
  auto applied = static_cast<std::size_t>(version_query.column_int64(0));
  version_query.reset();
  if (applied > sqlite_migrations.size()) {
    // Raised as a SQLite error with SQLITE_ERROR, so callers see it through the same path as other
    // SQLite failures.
    throw sqlite::Error(SQLITE_ERROR, "the database was written by a newer service (schema " +
                                          std::to_string(applied) + ")");
  }
  for (std::size_t step = applied; step < std::min(version, sqlite_migrations.size()); ++step) {
    // The step's SQL and the user_version write share this transaction. If exec throws, commit is
    // not reached and the exception leaves migrate with the step unrecorded.
    sqlite::Transaction tx(db);
    // One exec call receives the step's whole text, which holds many statements.
    db.exec(sqlite_migrations[step]);
    db.exec("PRAGMA user_version = " + std::to_string(step + 1));
    tx.commit();
  }
}

void migrate(Connection& c) {
  // Any dialect other than SQLite takes the PostgreSQL path. Each cast assumes that the connection
  // reporting that dialect is of the matching class.
  if (c.dialect() == Dialect::sqlite) {
    // SQLite migrates through the underlying database object, with its own transaction per step.
    migrate(static_cast<SqliteConnection&>(c).db());
  } else {
    migrate_postgresql(static_cast<PostgresConnection&>(c));
  }
}

}  // namespace trovek::service
