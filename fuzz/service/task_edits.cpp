// The body of a task-edit request: its edits checked, then applied to a stored task list that
// holds an id twice and an entry that is no task. What the one-pass application leaves must be
// what applying the edits one by one, searching the list each time, leaves.

#include "api/task_edits.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "api/body.hpp"

namespace {

using namespace trovek::service;
using nlohmann::json;

void fail(const char* what) {
  std::cerr << "task edits: " << what << "\n";
  std::abort();
}

// Each edit in turn: null removes the first task of its id, a task replaces it where it
// stands, or is appended when the list has none.
json one_by_one(json tasks, const json& edits) {
  for (const auto& edit : edits) {
    auto& list = tasks.get_ref<json::array_t&>();
    auto same = std::find_if(list.begin(), list.end(), [&](const json& task) {
      return task.is_object() && task.contains("id") && task["id"] == edit["id"];
    });
    if (edit["task"].is_null()) {
      if (same != list.end()) list.erase(same);
    } else if (same != list.end()) {
      *same = edit["task"];
    } else {
      list.push_back(edit["task"]);
    }
  }
  return tasks;
}

// Checking edits one by one is quadratic: larger bodies are only checked for not failing.
constexpr std::size_t compared_edits = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const json stored = json::parse(R"([
    {"id": "a", "title": "first"}, {"id": "b", "title": "second"}, "not a task",
    {"id": "a", "title": "again"}, {"title": "no id"}, {"id": 7}])");
  Request request;
  request.method = "POST";
  request.body.assign(reinterpret_cast<const char*>(data), size);
  try {
    json body = object_body(request);
    json edits = checked_task_edits(body);
    json tasks = stored;
    edit_task_list(tasks, edits);
    if (edits.size() <= compared_edits && tasks != one_by_one(stored, edits)) {
      fail("the edits applied in one pass differ from the edits applied one by one");
    }
  } catch (const ApiError& e) {
    if (e.status() != 400 && e.status() != 413 && e.status() != 422) fail("an unexpected status");
  }
  return 0;
}
