// The save status pill of the note header.

import type { SaveStatus } from "./note-saver.ts";

/**
 * "Saving…" while fields wait or are being saved, "Not saved yet" after a failed attempt, and
 * once saved, whether the text reached the service or only this device's copy so far.
 */
export function saveStatusText(status: SaveStatus, keptHere: boolean): string {
  if (status === "saving") return "Saving…";
  if (status === "unsaved") return "Not saved yet";
  return keptHere ? "Saved on this computer" : "Saved";
}
