// The service call that makes one Space change, given its kind and body: the outbox sends its
// waiting rows through it, and the Space source its direct changes, so both say the same.

import type { ApiClient } from "../api/client.ts";
import { statusOf } from "../api/errors.ts";
import type { Body } from "../sync/outbox.ts";
import type { SpaceKind } from "./space-overlay.ts";

export type SpaceApi = Pick<
  ApiClient,
  "createSpace" | "updateSpace" | "editTasks" | "closeTab" | "reorderSpaces" | "deleteSpace"
>;

function idOf(body: Body): string {
  return String(body.id);
}

function at(body: Body): string | undefined {
  return typeof body.at === "string" ? body.at : undefined;
}

/**
 * Sends one change; answers what the service answered: the Space, the list of Spaces for a
 * reorder, nothing for a delete (one already gone counts as done).
 */
export async function sendSpaceChange(
  api: SpaceApi,
  kind: SpaceKind,
  body: Body,
): Promise<unknown> {
  switch (kind) {
    case "space:create":
      return api.createSpace({ id: idOf(body), name: String(body.name), at: at(body) ?? "" });
    case "space:fields": {
      const fields = typeof body.fields === "object" && body.fields !== null ? body.fields : {};
      return api.updateSpace(idOf(body), { ...fields, at: at(body) });
    }
    case "space:config":
      return api.updateSpace(idOf(body), {
        space_config_patch: { [String(body.key)]: body.value ?? null },
        at: at(body),
      });
    case "space:tasks":
      return api.editTasks(
        idOf(body),
        Array.isArray(body.edits) ? (body.edits as Parameters<SpaceApi["editTasks"]>[1]) : [],
      );
    case "space:remove-tab":
      return api.closeTab(idOf(body), String(body.tab), at(body) ?? "");
    case "space:order":
      return api.reorderSpaces(
        Array.isArray(body.ids) ? body.ids.filter((id) => typeof id === "string") : [],
        at(body) ?? "",
      );
    case "space:delete":
      try {
        return await api.deleteSpace(idOf(body));
      } catch (error) {
        // Already gone is what was asked for.
        if (statusOf(error) === 404) return null;
        throw error;
      }
  }
}
