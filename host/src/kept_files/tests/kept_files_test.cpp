/*
 * Runs the kept-file commands through a router built on the app's catalogue, under a fresh
 * temporary root for each test, so window rights, header checks and the disk all take part. The
 * file also replaces the C library's fsync for the whole test program, recording each flushed path
 * and, for a folder, its entries. This lets one test check the order in which a write flushes its
 * part file and its folder.
 */
#include "kept_files/kept_files.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "app/catalogue.hpp"
#include "support/fake_main_loop.hpp"

namespace trovek::kept_files {
namespace {

namespace fs = std::filesystem;

// Every fsync this process makes, as the path its descriptor names and, for a folder, the names
// in it at that moment.
struct Flush {
  std::string path;
  std::vector<std::string> entries;
  // Defaulted equality lets EXPECT_EQ compare whole lists of flushes.
  bool operator==(const Flush&) const = default;
};
// Lets googletest print a Flush on a mismatch as "path: a, b"; the first entry is found by
// address, so it takes ": " and each later one ", ".
void PrintTo(const Flush& flush, std::ostream* out) {
  *out << flush.path;
  for (const std::string& entry : flush.entries)
    *out << (&entry == &flush.entries[0] ? ": " : ", ") << entry;
}
// Commands run on the fixture's two pool threads, so fsync may be called from more than one thread
// and the list is guarded.
std::mutex flushes_mutex;
std::vector<Flush> flushes;

}  // namespace
}  // namespace trovek::kept_files

// Stands in for the C library's fsync in this test program: notes the call, then makes it.
extern "C" int fsync(int fd) {
  using namespace trovek::kept_files;
  std::error_code ec;
  // The descriptor's path is read from its /proc/self/fd link; if that fails, ec is set, the path
  // stays empty and the flush is still recorded and made.
  Flush flush{fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string(), {}};
  if (fs::is_directory(flush.path, ec)) {
    for (const auto& entry : fs::directory_iterator(flush.path, ec)) {
      flush.entries.push_back(entry.path().filename().string());
    }
    // Sorted so the comparison does not depend on the order in which the directory lists its
    // names.
    std::sort(flush.entries.begin(), flush.entries.end());
  }
  {
    const std::lock_guard lock(flushes_mutex);
    flushes.push_back(std::move(flush));
  }
  // Goes straight to the system call, since calling fsync here would call this function again.
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace trovek::kept_files {
namespace {

using shell::Call;
using shell::Failure;
using shell::Json;
using shell::Outcome;
using shell::Raw;

class KeptFilesTest : public ::testing::Test {
 protected:
  // The pid and test name keep runs and tests from sharing a folder, and the folder is removed
  // first in case an earlier run left it behind.
  KeptFilesTest()
      : root(fs::temp_directory_path() /
             ("trovek-kept-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        router(catalogue(), pool, loop.poster()) {
    fs::remove_all(root);
    // By declaration order, root is initialised first and router last, so both are ready here.
    register_commands(router, root);
  }
  ~KeptFilesTest() override { fs::remove_all(root); }

  Outcome run(Call call) {
    // Calls default to the main window; the dereference needs the loop to have produced an
    // outcome.
    if (call.window.empty()) call.window = "main";
    return *loop.call(router, call);
  }
  Outcome write(const std::string& dir, const std::string& name, const std::string& bytes,
                const std::string& window = "main") {
    // The octet-stream type passes kept_write's raw-body check.
    return run(Call{
        .command = "kept_write",
        .body = bytes,
        .headers = {{"x-dir", dir}, {"x-name", name}, {"content-type", "application/octet-stream"}},
        .window = window});
  }
  Outcome read(const std::string& dir, const std::string& name) {
    return run(Call{.command = "kept_read", .args = {{"dir", dir}, {"name", name}}});
  }
  static std::string error(const Outcome& o) {
    // Empty for any outcome that is not a failure, so "" means success.
    return std::holds_alternative<Failure>(o) ? std::get<Failure>(o).message : "";
  }

  fs::path root;
  boost::asio::thread_pool pool{2};
  shell::test_support::FakeMainLoop loop;
  shell::Router router;
};

TEST(KeptFileNameTest, NameRule) {
  const std::string uuid = "3f2a6c1e-9b7d-4e8a-a1c2-0d9e8f7a6b5c";
  struct Case {
    std::string name;
    bool ok;
  };
  // 200 bytes is the longest name allowed; "naïve" fails on its non-ASCII bytes and the dotted
  // names on their leading dot.
  const std::vector<Case> cases = {
      {uuid, true},
      {uuid + ".thumb.jpg", true},
      {"api-trovek-app", true},
      {"a_b.C-9", true},
      {std::string(200, 'a'), true},
      {std::string(201, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {"a/b", false},
      {"a\\b", false},
      {"with space", false},
      {"naïve", false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_name(c.name), c.ok) << c.name;
  // The quote and newline come back escaped inside the message's quotes, while ../ stays as
  // written.
  EXPECT_EQ(invalid_name_message("../x\"y\n"), "Not a kept file name: \"../x\\\"y\\n\"");
}

TEST_F(KeptFilesTest, WriteThenReadRoundTripsBytes) {
  std::string bytes;
  // 1000 bytes cycling through every value from 0 to 255, NUL included, so the round trip covers
  // more than text.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i % 256);
  ASSERT_EQ(error(write("api-example-com", "doc.pdf", bytes)), "");
  const Outcome out = read("api-example-com", "doc.pdf");
  ASSERT_TRUE(std::holds_alternative<Raw>(out)) << error(out);
  EXPECT_EQ(std::get<Raw>(out).bytes, bytes);
  EXPECT_TRUE(fs::exists(root / "files" / "api-example-com" / "doc.pdf"));
}

TEST_F(KeptFilesTest, WritingTwiceKeepsTheSecondAndNoPartFile) {
  write("d", "n", "first version");
  write("d", "n", "second");
  EXPECT_EQ(std::get<Raw>(read("d", "n")).bytes, "second");
  // The write goes through a file named with .part added, which must be gone once the second write
  // has replaced the first.
  EXPECT_FALSE(fs::exists(root / "files" / "d" / "n.part"));
}

TEST_F(KeptFilesTest, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
  // The first write makes the folder, so the flushes recorded after the clear belong to the second
  // write alone.
  ASSERT_EQ(error(write("d", "n", "first version")), "");
  {
    const std::lock_guard lock(flushes_mutex);
    flushes.clear();
  }
  ASSERT_EQ(error(write("d", "n", "second")), "");
  // canonical resolves links in the temporary path, as the /proc links do, so the expected paths
  // match.
  const fs::path folder = fs::canonical(root / "files" / "d");
  const std::lock_guard lock(flushes_mutex);
  // Exactly two flushes in this order: the part file, then the folder once it lists only n, so the
  // rename came between them and left no part file.
  EXPECT_EQ(flushes,
            (std::vector<Flush>{{(folder / "n.part").string(), {}}, {folder.string(), {"n"}}}));
}

TEST_F(KeptFilesTest, ABodyThatIsNotWholeNeverReplacesTheFile) {
  ASSERT_EQ(error(write("d", "n", "the whole file")), "");
  struct Case {
    std::string what;
    std::string body;
    std::map<std::string, std::string> headers;
    std::optional<std::string> body_error;
    std::string error;
  };
  // Content-Length 14 is the length of "the whole file"; each case sends a body that is short,
  // long or broken, and its error must leave the old bytes and no part file.
  const std::vector<Case> cases = {
      {"cut short",
       "the wh",
       {{"content-length", "14"}},
       std::nullopt,
       "the request body has 6 bytes, not the 14 its Content-Length declares"},
      {"longer than declared",
       "the whole file and more",
       {{"content-length", "14"}},
       std::nullopt,
       "the request body has 23 bytes, not the 14 its Content-Length declares"},
      {"reading failed",
       "the wh",
       {},
       "Stream closed",
       "the request body could not be read: Stream closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Call call{.command = "kept_write",
              .body = c.body,
              .body_error = c.body_error,
              .headers = {{"x-dir", "d"}, {"x-name", "n"}}};
    // Each case's headers are added to the name headers; none sets a content-type, and a missing
    // type passes the raw check.
    call.headers.insert(c.headers.begin(), c.headers.end());
    EXPECT_EQ(error(run(call)), c.error);
    EXPECT_EQ(std::get<Raw>(read("d", "n")).bytes, "the whole file");
    EXPECT_FALSE(fs::exists(root / "files" / "d" / "n.part"));
  }
}

TEST_F(KeptFilesTest, Refusals) {
  struct Case {
    std::string what;
    Call call;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"read of a name never written",
       Call{.command = "kept_read", .args = {{"dir", "d"}, {"name", "never"}}}, "missing"},
      {"pill window",
       Call{.command = "kept_write",
            .body = "x",
            .headers = {{"x-dir", "d"}, {"x-name", "n"}},
            .window = "back-pill"},
       "kept_write is not allowed from the back-pill window"},
      {"pill window reading",
       Call{.command = "kept_read", .args = {{"dir", "d"}, {"name", "n"}}, .window = "back-pill"},
       "kept_read is not allowed from the back-pill window"},
      {"no x-name", Call{.command = "kept_write", .body = "x", .headers = {{"x-dir", "d"}}},
       "No x-name header"},
      {"no x-dir", Call{.command = "kept_write", .body = "x", .headers = {{"x-name", "n"}}},
       "No x-dir header"},
      {"control character in a header",
       Call{.command = "kept_write", .body = "x", .headers = {{"x-dir", "d\x01"}, {"x-name", "n"}}},
       "No x-dir header"},
      {"JSON body",
       Call{.command = "kept_write",
            .body = "{}",
            .headers = {{"x-dir", "d"}, {"x-name", "n"}, {"content-type", "application/json"}}},
       "A kept file's bytes are sent raw"},
      {"no body at all",
       Call{.command = "kept_write", .headers = {{"x-dir", "d"}, {"x-name", "n"}}},
       "A kept file's bytes are sent raw"},
      {"parent folder as dir", Call{.command = "kept_read", .args = {{"dir", ".."}, {"name", "n"}}},
       "Not a kept file name: \"..\""},
      {"slash in name",
       Call{.command = "kept_write", .body = "x", .headers = {{"x-dir", "d"}, {"x-name", "a/b"}}},
       "Not a kept file name: \"a/b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error(run(c.call)), c.error);
  }
  // None of the refused writes may have created the file.
  EXPECT_FALSE(fs::exists(root / "files" / "d" / "n"));
}

TEST_F(KeptFilesTest, RemoveAndClear) {
  write("d", "a", "1");
  write("d", "b", "2");
  write("d", "c", "3");
  // Missing names count as removed.
  EXPECT_EQ(error(run(Call{.command = "kept_remove",
                           .args = {{"dir", "d"}, {"names", {"a", "not-there"}}}})),
            "");
  EXPECT_EQ(error(read("d", "a")), "missing");
  // A bad name stops the run; names before it stay removed.
  EXPECT_EQ(error(run(Call{.command = "kept_remove",
                           .args = {{"dir", "d"}, {"names", {"b", "../c", "c"}}}})),
            "Not a kept file name: \"../c\"");
  EXPECT_EQ(error(read("d", "b")), "missing");
  // c came after the bad name, so the stop left it in place.
  EXPECT_EQ(std::get<Raw>(read("d", "c")).bytes, "3");

  // Clearing takes the server folder itself, not just its files, and a folder that was never made
  // clears without error.
  EXPECT_EQ(error(run(Call{.command = "kept_clear", .args = {{"dir", "d"}}})), "");
  EXPECT_FALSE(fs::exists(root / "files" / "d"));
  EXPECT_EQ(error(run(Call{.command = "kept_clear", .args = {{"dir", "never-made"}}})), "");
}

}  // namespace
}  // namespace trovek::kept_files
