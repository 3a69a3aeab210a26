/*
 * Checks that opening a `Store` on a database left at an older schema migrates it to the current
 * one without losing rows. Each test builds a database at a chosen schema with `migrate` and fills
 * it with raw SQL. It then closes that database and opens a `Store` on the same file, which must
 * bring it to `user_version` 6. Reads go through `store.read` and the record finders, and writes
 * through `store.write`. `DatabaseFile` gives each test an empty temporary folder for the file and
 * removes it afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "store/records.hpp"
#include "store/sqlite_connection.hpp"

namespace trovek::service {
namespace {

// A data folder's database, removed with its folder afterwards.
class DatabaseFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "trovek-migrations-XXXXXX").string();
    // `mkdtemp` replaces the trailing X's in the buffer itself, which is why the string's own data
    // is passed; a null result fails the setup.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  // Removing the whole folder also clears anything the database wrote beside its file.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The old-schema database and the `Store` both open this same path.
  std::string path() const { return (folder_ / "service.db").string(); }

 private:
  std::filesystem::path folder_;
};

// Schema 3 held ids across the service: one row of each table the per-account step rebuilds,
// for two accounts. The note's seq is the full-text index's rowid and must stay it.
constexpr const char* schema_3_rows = R"sql(
INSERT INTO accounts (id, email, created_at, updated_at) VALUES
  ('acct-a', 'a@example.com', 't0', 't0'), ('acct-b', 'b@example.com', 't0', 't0');
INSERT INTO spaces (id, account_id, body, position, created_at, updated_at) VALUES
  ('space-a', 'acct-a', '{"name":"Alpha"}', 0, 't1', 't2'),
  ('space-b', 'acct-b', '{"name":"Beta"}', NULL, 't1', 't2');
INSERT INTO folders (id, account_id, space_id, parent_id, name, created_at, updated_at) VALUES
  ('folder-a', 'acct-a', 'space-a', NULL, 'Papers', 't1', 't2');
INSERT INTO notes (seq, id, account_id, space_id, folder_id, title, content, page_count, inked,
                   created_at, updated_at, revision, text_by) VALUES
  (7, 'note-a', 'acct-a', 'space-a', 'folder-a', 'Plans', '<p>harbour</p>', 3, 1, 't1', 't2', 4,
   'desktop');
INSERT INTO notes_text (rowid, title, body) VALUES (7, 'Plans', 'harbour');
INSERT INTO documents (id, account_id, space_id, folder_id, name, type, size, content_type,
                       has_thumbnail, created_at, updated_at) VALUES
  ('doc-a', 'acct-a', 'space-a', 'folder-a', 'a.pdf', 'pdf', 12, 'application/pdf', 1, 't1',
   't2');
INSERT INTO annotations (id, account_id, document_id, page, quote, prefix, suffix, start_offset,
                         end_offset, text, created_at, updated_at) VALUES
  ('ann-a', 'acct-a', 'doc-a', 2, 'quoted', NULL, 'after', 5, 11, 'remark', 't1', 't2');
INSERT INTO uploads (doc_id, account_id, space_id, name, size, content_type, created_at) VALUES
  ('doc-up', 'acct-b', 'space-b', 'b.png', 40, NULL, 1000);
INSERT INTO changes (account_id, kind, record_id, tombstone, origin, changed_at) VALUES
  ('acct-a', 'note', 'note-a', NULL, 'page', 2000);
)sql";

TEST_F(DatabaseFile, APreviousSchemasRowsAreKeptAndIdsBecomePerAccount) {
  {
    // Opened in its own scope so that it is closed before the `Store` opens the file.
    sqlite::Database old(path());
    // Builds the tables as they stood at schema 3, so the rows below go in with that schema's
    // columns.
    migrate(old, 3);
    old.exec(schema_3_rows);
  }
  Store store(path(), 1);

  // The callback returns bool, so returning false at the lost-upload check ends the read early.
  store.read([](Connection& c) {
    auto version = c.sql("PRAGMA user_version");
    version->step();
    // `user_version` records the schema the migrations reached.
    EXPECT_EQ(version->column_int64(0), 6);

    // The Space's JSON body is merged with its columns, so `name` from the body appears beside id,
    // position and timestamps.
    EXPECT_EQ(find_space(c, "acct-a", "space-a"), json({{"name", "Alpha"},
                                                        {"id", "space-a"},
                                                        {"position", 0},
                                                        {"created_at", "t1"},
                                                        {"updated_at", "t2"}}));
    // Account b's Space, whose position was NULL, is still listed.
    EXPECT_EQ(json::parse(list_spaces(c, "acct-b"))[0]["name"], "Beta");
    EXPECT_EQ(find_folder(c, "acct-a", "folder-a"), json({{"id", "folder-a"},
                                                          {"space_id", "space-a"},
                                                          {"parent_id", nullptr},
                                                          {"name", "Papers"},
                                                          {"created_at", "t1"},
                                                          {"updated_at", "t2"}}));
    // `inked` stored as 1 reads back as true, and `revision` and `text_by` survive the rebuild.
    EXPECT_EQ(find_note(c, "acct-a", "note-a"), json({{"id", "note-a"},
                                                      {"space_id", "space-a"},
                                                      {"folder_id", "folder-a"},
                                                      {"title", "Plans"},
                                                      {"content", "<p>harbour</p>"},
                                                      {"page_count", 3},
                                                      {"inked", true},
                                                      {"created_at", "t1"},
                                                      {"updated_at", "t2"},
                                                      {"revision", 4},
                                                      {"text_by", "desktop"}}));
    // The note kept seq 7, the rowid its full-text row points at, so a search for its word still
    // finds it.
    EXPECT_EQ(json::parse(search_notes(c, "acct-a", "space-a", "harbour")).size(), 1u)
        << "the full-text index still finds the note";
    EXPECT_EQ(find_document(c, "acct-a", "doc-a"), json({{"id", "doc-a"},
                                                         {"space_id", "space-a"},
                                                         {"folder_id", "folder-a"},
                                                         {"name", "a.pdf"},
                                                         {"type", "pdf"},
                                                         {"size", 12},
                                                         {"content_type", "application/pdf"},
                                                         {"has_thumbnail", true},
                                                         {"created_at", "t1"},
                                                         {"updated_at", "t2"}}));
    // A NULL prefix reads back as JSON null.
    EXPECT_EQ(find_annotation(c, "acct-a", "ann-a"), json({{"id", "ann-a"},
                                                           {"document_id", "doc-a"},
                                                           {"page", 2},
                                                           {"quote", "quoted"},
                                                           {"prefix", nullptr},
                                                           {"suffix", "after"},
                                                           {"start_offset", 5},
                                                           {"end_offset", 11},
                                                           {"text", "remark"},
                                                           {"created_at", "t1"},
                                                           {"updated_at", "t2"}}));
    // Uploads have no finder here, so they are read with raw SQL.
    auto upload = c.sql("SELECT account_id, space_id, name, size FROM uploads WHERE doc_id = ?1");
    upload->bind(1, "doc-up");
    if (upload->step() != StepResult::Row) {
      ADD_FAILURE() << "the upload was lost";
      return false;
    }
    EXPECT_EQ(upload->column_text(0), "acct-b");
    EXPECT_EQ(upload->column_text(1), "space-b");
    EXPECT_EQ(upload->column_text(2), "b.png");
    EXPECT_EQ(upload->column_int64(3), 40);
    return true;
  });

  // Another account may now take the same ids; the same account still may not.
  struct Case {
    const char* table;
    const char* owner;  // the account that holds the id in the old rows
    // Only `?1`, the account, is bound; every other value repeats the old row's id.
    const char* insert;
  };
  // One insert per rebuilt table, each reusing the exact id already held. Uploads belong to
  // account b; the other rows belong to account a.
  const std::vector<Case> cases = {
      {"spaces", "acct-a",
       "INSERT INTO spaces (id, account_id, body, created_at, updated_at)"
       " VALUES ('space-a', ?1, '{}', 't', 't')"},
      {"folders", "acct-a",
       "INSERT INTO folders (id, account_id, space_id, name, created_at, updated_at)"
       " VALUES ('folder-a', ?1, 'space-a', 'n', 't', 't')"},
      {"notes", "acct-a",
       "INSERT INTO notes (id, account_id, space_id, created_at, updated_at, revision, text_by)"
       " VALUES ('note-a', ?1, 'space-a', 't', 't', 1, 'desktop')"},
      {"documents", "acct-a",
       "INSERT INTO documents (id, account_id, space_id, name, type, created_at, updated_at)"
       " VALUES ('doc-a', ?1, 'space-a', 'n', 'pdf', 't', 't')"},
      {"annotations", "acct-a",
       "INSERT INTO annotations (id, account_id, document_id, created_at, updated_at)"
       " VALUES ('ann-a', ?1, 'doc-a', 't', 't')"},
      {"uploads", "acct-b",
       "INSERT INTO uploads (doc_id, account_id, space_id, name, size, created_at)"
       " VALUES ('doc-up', ?1, 'space-a', 'n', 1, 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::string owner = c.owner;
    std::string other = owner == "acct-a" ? "acct-b" : "acct-a";
    auto insert_for = [&](const std::string& account) {
      store.write([&](Connection& connection) {
        // Prepares the statement on the SQLite handle beneath `Connection`, so a constraint
        // failure is thrown as `sqlite::Error`.
        auto q = static_cast<SqliteConnection&>(connection).db().prepare(c.insert);
        q.bind(1, account);
        q.step();
      });
    };
    // For the other account the same id is accepted, so ids are now unique per account rather than
    // across the service.
    EXPECT_NO_THROW(insert_for(other));
    // For the owner the id collides with the migrated row.
    EXPECT_THROW(insert_for(owner), sqlite::Error);
  }
}

// Events saved before the calendar joined the change feed enter it once, stamped no earlier than
// the changes already logged, so a device that pulls from its cursor still gets them.
TEST_F(DatabaseFile, CalendarEventsSavedBeforeTheFeedEnterIt) {
  {
    sqlite::Database old(path());
    // Starts at schema 5, where calendar events are not yet in `changes`.
    migrate(old, 5);
    old.exec(R"sql(
INSERT INTO accounts (id, email, created_at, updated_at) VALUES ('acct-a', 'a@example.com', 't0', 't0');
INSERT INTO changes (account_id, kind, record_id, tombstone, origin, changed_at) VALUES
  ('acct-a', 'note', 'note-a', NULL, 'page', 2000);
INSERT INTO calendar_events (id, account_id, title, date, start_time, end_time, all_day, rrule,
                             alerts, tz, notes, created_at, updated_at) VALUES
  ('event-a', 'acct-a', 'Dentist', '2025-03-10', '09:00', '09:30', 0, 'none', '[5]',
   'Europe/Paris', '', 't1', 't2'),
  ('event-b', 'acct-a', 'Holiday', '2025-03-11', NULL, NULL, 1, 'weekly', '[]', 'Europe/Paris',
   '', 't1', 't2');
)sql");
  }
  // Opening the store runs the step that logs the existing events.
  Store store(path(), 1);
  store.read([](Connection& c) {
    auto q = c.sql(
        "SELECT record_id, seq, changed_at FROM changes WHERE kind = 'calendar' ORDER BY seq");
    std::vector<std::string> ids;
    while (q->step() == StepResult::Row) {
      ids.push_back(q->column_text(0));
      // The note's change was logged first; a larger seq places each event after it, where a
      // cursor past that change still reaches them.
      EXPECT_GT(q->column_int64(1), 1) << "after the note's change";
      // Each event takes the largest `changed_at` already logged, 2000 here.
      EXPECT_EQ(q->column_int64(2), 2000);
    }
    // Exactly two rows, so each event entered the feed once.
    EXPECT_EQ(ids, (std::vector<std::string>{"event-a", "event-b"}));
    return true;
  });
}

}  // namespace
}  // namespace trovek::service
