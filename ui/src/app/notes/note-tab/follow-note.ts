// Following a note shown on several devices: which of the texts its channel brings are taken,
// and what of them.

import type { LiveMessage } from "../../../data/live/index.ts";

/** What a `content` message brings, once taken. */
export interface ArrivedText {
  title?: string;
  content?: string;
  updated_at?: string;
  revision?: number;
}

const revisionOf = (message: LiveMessage): number | null =>
  typeof message.revision === "number" ? message.revision : null;

/**
 * A text is taken only when it is newer than the one this view knows (or either revision is
 * unknown) and, when it is the note as of subscribing, only while nothing typed here waits.
 */
export function takesContent(
  message: LiveMessage,
  known: number | null,
  typingWaits: boolean,
): boolean {
  const revision = revisionOf(message);
  if (revision !== null && known !== null && revision <= known) return false;
  return !(message.catchUp === true && typingWaits);
}

/**
 * The fields of a taken message. The title of the note as of subscribing is left out when it is
 * the one typed here last, so the title field is not set again under the person typing it.
 */
export function arrivedText(message: LiveMessage, lastTitle: string): ArrivedText {
  const text: ArrivedText = {};
  if (typeof message.title === "string") {
    if (!(message.catchUp === true && message.title === lastTitle)) text.title = message.title;
  }
  if (typeof message.content === "string") text.content = message.content;
  if (typeof message.updated_at === "string") text.updated_at = message.updated_at;
  const revision = revisionOf(message);
  if (revision !== null) text.revision = revision;
  return text;
}
