#pragma once
// The body of a task-edit request and its effect on a Space's task list, with the bounds that
// keep one such write short.

#include <nlohmann/json.hpp>

namespace trovek::service {

using nlohmann::json;

// The edits of the body, each {id, task or null} with the task's `id` set: 400 for a
// malformed one, 413 for more than max_task_edits.
json checked_task_edits(const json& body);

// Applies checked edits to a Space's task list (null: none yet): 422 when the stored list is
// not a list, or when it would grow past max_tasks (a fuller list can still change and shrink).
void edit_task_list(json& tasks, const json& edits);

}  // namespace trovek::service
