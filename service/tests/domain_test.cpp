/*
 * Table-driven tests of the space rules and note-text functions: repairing the pane tree when a
 * tab is removed, merging task edits by id, counting saved links, reducing HTML to plain text, and
 * turning a search box's text into a query expression in two syntaxes. The helpers build the JSON
 * shapes the functions read, and each table gives the whole expected result so that equality
 * checks every field. SCOPED_TRACE labels each case, so a failure names the row that broke. No
 * test shares state with another.
 */
#include <gtest/gtest.h>

#include "domain/note_text.hpp"
#include "domain/space_rules.hpp"

namespace trovek::service {
namespace {

// Builds a leaf pane whose tab references use each id as their label too; the active tab is passed
// apart and is not checked against the list, so a case can name any tab.
json leaf(const std::string& id, std::vector<std::string> tabs, const std::string& active) {
  json refs = json::array();
  for (const auto& tab : tabs) refs.push_back({{"id", tab}, {"label", tab}});
  return {{"type", "leaf"}, {"id", id}, {"tabs", refs}, {"activeTab", active}};
}

// Builds a row split; "sizes" is set only when given, so an expected tree built without sizes
// still compares equal to a repaired tree that lacks the key.
json split(const std::string& id, std::vector<json> children, json sizes = nullptr) {
  json node = {{"type", "split"}, {"id", id}, {"direction", "row"}, {"children", children}};
  if (!sizes.is_null()) node["sizes"] = sizes;
  return node;
}

TEST(RemoveTab, RepairsThePaneTree) {
  struct Case {
    const char* name;
    json layout;
    std::string tab;
    json expected;
  };
  // Sizes follow their children: dropping "b" from sizes {1, 2, 3} leaves {1, 3}. In the duplicate
  // row, "daily-brief" is in no leaf, yet the second "notes" goes from leaf b, and b's active tab
  // becomes "shortcuts" because its active "notes" was the copy removed.
  const std::vector<Case> cases = {
      {"active tab gives way to the leaf's last tab",
       leaf("g1", {"todo", "shortcuts", "notes"}, "todo"), "todo",
       leaf("g1", {"shortcuts", "notes"}, "notes")},
      {"inactive tab leaves the active one", leaf("g1", {"todo", "shortcuts", "notes"}, "notes"),
       "shortcuts", leaf("g1", {"todo", "notes"}, "notes")},
      {"emptied leaf collapses its split to the other child",
       split("s", {leaf("a", {"todo"}, "todo"), leaf("b", {"notes"}, "notes")}, {1, 2}), "todo",
       leaf("b", {"notes"}, "notes")},
      {"split of three keeps two children and their sizes",
       split("s",
             {leaf("a", {"todo"}, "todo"), leaf("b", {"notes"}, "notes"),
              leaf("c", {"shortcuts"}, "shortcuts")},
             {1, 2, 3}),
       "notes",
       split("s", {leaf("a", {"todo"}, "todo"), leaf("c", {"shortcuts"}, "shortcuts")}, {1, 3})},
      {"last tab of the tree leaves null", leaf("g1", {"todo"}, "todo"), "todo", nullptr},
      {"later duplicate of a tab is dropped",
       split("s",
             {leaf("a", {"todo", "notes"}, "todo"), leaf("b", {"notes", "shortcuts"}, "notes")}),
       "daily-brief",
       split("s", {leaf("a", {"todo", "notes"}, "todo"), leaf("b", {"shortcuts"}, "shortcuts")})},
      {"unknown tab changes nothing", leaf("g1", {"todo", "notes"}, "notes"), "daily-brief",
       leaf("g1", {"todo", "notes"}, "notes")},
      {"null layout stays null", nullptr, "todo", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remove_tab_from_layout(c.layout, c.tab), c.expected);
  }
}

// Both children are called "a"; removing a tab no leaf holds still makes the repair run, the first
// keeps its id and the second gets one beginning "n-". rfind with position 0 tests that prefix
// only.
TEST(RemoveTab, RenamesRepeatedNodeIds) {
  json layout = split("s", {leaf("a", {"todo"}, "todo"), leaf("a", {"notes"}, "notes")});
  json repaired = remove_tab_from_layout(layout, "none");
  ASSERT_EQ(repaired["children"].size(), 2u);
  EXPECT_EQ(repaired["children"][0]["id"], "a");
  std::string renamed = repaired["children"][1]["id"];
  EXPECT_EQ(renamed.rfind("n-", 0), 0u) << renamed;
}

TEST(RemoveTab, ClearsEveryPlaceOfTheSpace) {
  json space = {
      {"layout", leaf("g1", {"todo", "notes"}, "todo")},
      {"ipad_layout", leaf("p", {"notes", "todo"}, "notes")},
      {"closed_tabs", json::array({{{"id", "shortcuts"}, {"label", "Shortcuts"}}})},
      {"ipad_closed_tabs", json::array({{{"id", "todo"}, {"label", "Tasks"}}})},
      {"space_configs", {{"todo", json::array({{{"id", "t1"}}})}, {"notes", {{"view", "grid"}}}}}};
  remove_tab(space, "todo");
  EXPECT_EQ(space["layout"], leaf("g1", {"notes"}, "notes"));
  EXPECT_EQ(space["ipad_layout"], leaf("p", {"notes"}, "notes"));
  EXPECT_EQ(space["closed_tabs"].size(), 1u);
  EXPECT_TRUE(space["ipad_closed_tabs"].empty());
  EXPECT_FALSE(space["space_configs"].contains("todo"));
  EXPECT_TRUE(space["space_configs"].contains("notes"));
}

TEST(TaskEdits, MergeByTaskId) {
  auto task = [](const std::string& id, const std::string& name) {
    return json{{"id", id}, {"name", name}, {"done", false}};
  };
  auto edit = [](const std::string& id, json t) { return json{{"id", id}, {"task", t}}; };
  struct Case {
    const char* name;
    json tasks;
    json edits;
    json expected;
  };
  // Traced for the id stored twice: [a1, b, a2] becomes [a1x, b, a2] after the first edit, [b, a2]
  // after the null, and [b, a2x] after the last. In the last row the numeric id 7 does not match
  // the edit's string "7", so the edit appends a new task and leaves the loose entries in place.
  const std::vector<Case> cases = {
      {"a known id is replaced where it stands", json::array({task("a", "A"), task("b", "B")}),
       json::array({edit("a", task("a", "A2"))}), json::array({task("a", "A2"), task("b", "B")})},
      {"a new id is appended", json::array({task("a", "A")}),
       json::array({edit("c", task("c", "C"))}), json::array({task("a", "A"), task("c", "C")})},
      {"null removes", json::array({task("a", "A"), task("b", "B")}),
       json::array({edit("a", nullptr)}), json::array({task("b", "B")})},
      {"removing an absent task changes nothing", json::array({task("a", "A")}),
       json::array({edit("z", nullptr)}), json::array({task("a", "A")})},
      {"edits apply in order", json::array(),
       json::array(
           {edit("a", task("a", "A")), edit("a", task("a", "A2")), edit("b", task("b", "B"))}),
       json::array({task("a", "A2"), task("b", "B")})},
      {"a task removed and added again goes to the end",
       json::array({task("a", "A"), task("b", "B")}),
       json::array({edit("a", nullptr), edit("a", task("a", "A2"))}),
       json::array({task("b", "B"), task("a", "A2")})},
      {"an id stored twice: each edit touches the first place left",
       json::array({task("a", "1"), task("b", "B"), task("a", "2")}),
       json::array({edit("a", task("a", "1x")), edit("a", nullptr), edit("a", task("a", "2x"))}),
       json::array({task("b", "B"), task("a", "2x")})},
      {"entries that are not tasks stay where they are",
       json::array({"loose", json{{"id", 7}}, task("a", "A")}),
       json::array({edit("a", nullptr), edit("7", task("7", "S"))}),
       json::array({"loose", json{{"id", 7}}, task("7", "S")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const, and apply_task_edits changes the array it is given, so each case edits
    // its own copy.
    json tasks = c.tasks;
    apply_task_edits(tasks, c.edits);
    EXPECT_EQ(tasks, c.expected);
  }
}

TEST(CountLinks, CountsEachSavedTabOnce) {
  auto item = [](const std::string& url) {
    return json{{"id", url}, {"url", url}, {"title", url}};
  };
  auto group = [](const std::string& id, json items) {
    return json{{"id", id}, {"name", id}, {"items", items}};
  };
  struct Case {
    const char* name;
    json config;
    std::size_t expected;
  };
  // In the "windows of groups" row the counts add as 1 + 2 + 1 = 4 across two windows; in the next
  // row "a" sits in both General and "g" of one window, so only "a" and "b" count, giving 2.
  const std::vector<Case> cases = {
      {"missing config", nullptr, 0},
      {"windows of groups",
       {{"windows",
         json::array({{{"groups", json::array({group("general", json::array({item("a")})),
                                               group("g", json::array({item("b"), item("c")}))})}},
                      {{"groups", json::array({group("general", json::array({item("d")}))})}}})}},
       4},
      {"a General tab also grouped in its window counts once",
       {{"windows",
         json::array(
             {{{"groups", json::array({group("general", json::array({item("a"), item("b")})),
                                       group("g", json::array({item("a")}))})}}})}},
       2},
      {"older form with groups only",
       {{"groups", json::array({group("g", json::array({item("a"), item("b")}))})}},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_links(c.config), c.expected);
  }
}

TEST(PlainText, StripsTagsAndDecodesReferences) {
  struct Case {
    const char* html;
    const char* text;
  };
  // Only the named references shown here are decoded, with "&LT;" matched regardless of case;
  // "&copy;" and unknown names stay as written. Code points 0 and above 0x10FFFF vanish, and the
  // whitespace left behind collapses to one space, giving "bad end". A "<" that opens no tag is
  // kept.
  const Case cases[] = {
      {"<p>Hello <b>world</b></p>", "Hello world"},
      {"<p>a</p><p>b</p>", "a b"},
      {"Fish &amp; chips &LT;3 &quot;q&quot; &apos;", "Fish & chips <3 \"q\" '"},
      {"caf&#233; &#x263A;", "café ☺"},
      {"bad &#0; &#x110000; end", "bad end"},
      {"a&nbsp;b &copy; &unknown;", "a b &copy; &unknown;"},
      {"  spaced \n\t out  ", "spaced out"},
      {"x < y", "x < y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(plain_text(c.html), c.text);
  }
}

TEST(SearchExpression, FollowsTheAppsQueryRules) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expression;
  };
  using namespace std::string_view_literals;
  // Each word becomes a quoted prefix term joined by AND; NUL and control characters split words
  // or become spaces, a quote inside a word is doubled, and tokens of only punctuation or symbols
  // are dropped. "or" between terms groups them with OR, a leading "or" is dropped, and a "-" term
  // goes after NOT. Text with nothing positive left, such as "-fig" or "", gives no expression.
  const Case cases[] = {
      {"apple", R"("apple"*)"},
      {"a\0b"sv, R"("a"* AND "b"*)"},
      {"\"x\ty\x7fz\"", R"("x y z"*)"},
      {"\x01\x1f", std::nullopt},
      {"apple pear", R"("apple"* AND "pear"*)"},
      {"apple or pear -fig", R"((("apple"* OR "pear"*)) NOT "fig"*)"},
      {"apple OR pear", R"(("apple"* OR "pear"*))"},
      {"or apple", R"("apple"*)"},
      {"-fig", std::nullopt},
      {"\"two words\" three", R"("two words"* AND "three"*)"},
      {"-\"bad phrase\" good", R"(("good"*) NOT "bad phrase"*)"},
      {"\"unclosed phrase", R"("unclosed phrase"*)"},
      {"say\"what", R"("say""what"*)"},
      {"--- ... apple", R"("apple"*)"},
      {"", std::nullopt},
      {"— ✓", std::nullopt},
      {"café", R"("café"*)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(search_expression(c.text), c.expression);
  }
}

// The same rules for PostgreSQL: a term's words (split at whatever is not a letter or digit,
// quotes included, so nothing of the text can act as tsquery syntax) follow one another and
// the last one may go on.
TEST(SearchExpression, SpeaksTsqueryForPostgresql) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expression;
  };
  using namespace std::string_view_literals;
  // Quotes, apostrophes and tsquery operators all split words, so "x':*|!y" leaves just "x" and
  // "y" joined by "<->", with ":*" only on the last word of each term.
  const Case cases[] = {
      {"apple", "('apple':*)"},
      {"a\0b"sv, "('a':*) & ('b':*)"},
      {"apple or pear -fig", "((('apple':*) | ('pear':*))) & !('fig':*)"},
      {"\"the pier\"", "('the' <-> 'pier':*)"},
      {"say\"what", "('say' <-> 'what':*)"},
      {"it's o'clock", "('it' <-> 's':*) & ('o' <-> 'clock':*)"},
      {"x':*|!y", "('x' <-> 'y':*)"},
      {"café", "('café':*)"},
      {"-fig", std::nullopt},
      {"— ✓", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(search_expression(c.text, SearchSyntax::tsquery), c.expression);
  }
}

}  // namespace
}  // namespace trovek::service
