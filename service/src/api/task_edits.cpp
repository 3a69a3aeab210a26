/*
 * Checks a task-edit request body and applies its edits to a Space's stored task list.
 * checked_task_edits turns the body into a fresh array of {id, task} pairs, with each non-null
 * task's `id` forced to match. edit_task_list takes such an array, hands it to apply_task_edits
 * and then checks the list's size.
 */
#include "api/task_edits.hpp"

#include "api/body.hpp"
#include "domain/space_rules.hpp"

namespace trovek::service {

json checked_task_edits(const json& body) {
  if (!has(body, "edits") || !body["edits"].is_array())
    throw ApiError(400, "`edits` must be a list");
  // The count is checked before any edit is examined, so an oversized list is refused as a whole
  // with 413.
  if (body["edits"].size() > max_task_edits) {
    throw ApiError(413, "A request holds at most " + std::to_string(max_task_edits) +
                            " task edits; send the others in another request");
  }
  json edits = json::array();
  for (const auto& edit : body["edits"]) {
    if (!edit.is_object()) throw ApiError(400, "Each task edit must be an object");
    std::string id = text_field(edit, "id");
    if (id.empty()) throw ApiError(400, "A task edit needs an `id`");
    // The key must be present: a missing `task` is refused, while an explicit null is accepted as
    // is.
    if (!edit.contains("task") || !(edit["task"].is_object() || edit["task"].is_null())) {
      throw ApiError(400, "`task` must be a task or null");
    }
    json task = edit["task"];
    if (task.is_object()) {
      // A task may leave out its `id`; if it has one, it must equal the edit's, and either way the
      // edit's id is then written into it.
      if (task.contains("id") && task["id"] != id) {
        throw ApiError(400, "A task edit's `task.id` must equal its `id`");
      }
      task["id"] = id;
    }
    edits.push_back({{"id", id}, {"task", std::move(task)}});
  }
  return edits;
}

void edit_task_list(json& tasks, const json& edits) {
  // A Space with no task list yet starts from an empty one.
  if (tasks.is_null()) tasks = json::array();
  if (!tasks.is_array()) throw ApiError(422, "The task list of this Space is not a list");
  std::size_t before = tasks.size();
  apply_task_edits(tasks, edits);
  // Only growth past the bound is refused: a list already holding max_tasks + 5 may still be
  // edited, as long as it ends no longer than it began.
  if (tasks.size() > max_tasks && tasks.size() > before) {
    throw ApiError(422, "A Space holds at most " + std::to_string(max_tasks) + " tasks");
  }
}

}  // namespace trovek::service
