// What a merge card shows of each version of a conflict: one line per block, the words that
// differ between the two versions, who wrote each and when.

import type { JSONContent } from "@tiptap/core";

/** One line of text per block; list items carry their bullet or number. */
export function blockLines(blocks: readonly JSONContent[]): string[] {
  const lines: string[] = [];
  let number = 0;
  for (const block of blocks) {
    if (block.type === "bulletList" || block.type === "orderedList") {
      const ordered = block.type === "orderedList";
      if (ordered && !block.attrs?.continues) number = Number(block.attrs?.start ?? 1) - 1;
      for (const item of block.content ?? []) {
        const marker = ordered ? `${++number}.` : "•";
        lines.push(`${marker} ${inlineText(item)}`);
      }
    } else {
      lines.push(inlineText(block));
    }
  }
  return lines;
}

function inlineText(node: JSONContent): string {
  switch (node.type) {
    case "text":
      return node.text ?? "";
    case "hardBreak":
      return " ";
    case "image":
      return "[Image]";
    case "horizontalRule":
      return "[Divider]";
    default:
      return (node.content ?? []).map(inlineText).join(node.type === "listItem" ? " " : "");
  }
}

/** The text a version shows when it has nothing to read. */
export function emptyVersionLabel(lines: readonly string[]): string | null {
  if (lines.length === 0) return "Removed";
  return lines.every((line) => line.trim() === "") ? "Blank lines" : null;
}

export interface Segment {
  text: string;
  changed: boolean;
}

/** Beyond this many word pairs the comparison would cost too much; nothing is highlighted. */
const MOST_WORD_PAIRS = 4_000_000;

const tokens = (line: string) => line.match(/\s+|\S+/g) ?? [];
const isSpace = (token: string) => /^\s/.test(token);

/**
 * Splits both versions' lines into runs of words, marking the words outside their longest
 * common run of words; white space between two marked words of one line is marked too.
 */
export function highlightWords(
  mine: readonly string[],
  theirs: readonly string[],
): { mine: Segment[][]; theirs: Segment[][] } {
  const split = (lines: readonly string[]) => lines.map(tokens);
  const [mineTokens, theirsTokens] = [split(mine), split(theirs)];
  const words = (lines: string[][]) => lines.flat().filter((token) => !isSpace(token));
  const [a, b] = [words(mineTokens), words(theirsTokens)];
  const compared = a.length * b.length <= MOST_WORD_PAIRS;
  const [keptA, keptB] = compared ? commonWords(a, b) : [null, null];
  return { mine: mark(mineTokens, keptA), theirs: mark(theirsTokens, keptB) };
}

/** Which words of each list belong to a longest common subsequence of the two. */
function commonWords(a: readonly string[], b: readonly string[]): [boolean[], boolean[]] {
  const width = b.length + 1;
  const lengths = new Uint32Array((a.length + 1) * width);
  for (let i = a.length - 1; i >= 0; i--) {
    for (let j = b.length - 1; j >= 0; j--) {
      lengths[i * width + j] =
        a[i] === b[j]
          ? lengths[(i + 1) * width + j + 1]! + 1
          : Math.max(lengths[(i + 1) * width + j]!, lengths[i * width + j + 1]!);
    }
  }
  const [keptA, keptB] = [a.map(() => false), b.map(() => false)];
  let [i, j] = [0, 0];
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      keptA[i++] = true;
      keptB[j++] = true;
    } else if (lengths[(i + 1) * width + j]! >= lengths[i * width + j + 1]!) i++;
    else j++;
  }
  return [keptA, keptB];
}

function mark(lines: string[][], kept: boolean[] | null): Segment[][] {
  let word = 0;
  return lines.map((line) => {
    const changed = line.map((token) => !isSpace(token) && kept !== null && !kept[word++]);
    return merged(
      line.map((text, k) => ({
        text,
        changed: changed[k]! || (isSpace(text) && !!changed[k - 1] && !!changed[k + 1]),
      })),
    );
  });
}

/** Neighbouring segments alike in marking become one. */
function merged(segments: Segment[]): Segment[] {
  const out: Segment[] = [];
  for (const segment of segments) {
    const last = out.at(-1);
    if (last && last.changed === segment.changed) last.text += segment.text;
    else out.push({ ...segment });
  }
  return out;
}

// A device kind's name on its own and within a phrase ("This computer", "Other iPad").
const DEVICE_NAMES: Record<string, { alone: string; within: string }> = {
  desktop: { alone: "Computer", within: "computer" },
  ipad: { alone: "iPad", within: "iPad" },
};

/** The names over the two versions of a conflict, seen from a device of kind `here`. */
export function versionLabels(
  facts: { by: string | null; theirsBy: string | null },
  here: string,
): { mine: string; theirs: string } {
  const label = (kind: string | null) => {
    const name = kind === null ? undefined : DEVICE_NAMES[kind];
    if (kind === here) return `This ${name?.within ?? "device"}`;
    return name?.alone ?? "Other device";
  };
  const mine = label(facts.by);
  let theirs = facts.theirsBy
    ? label(facts.theirsBy)
    : facts.by === here
      ? "Other device"
      : label(here);
  if (theirs === mine) {
    theirs = `Other ${(facts.theirsBy && DEVICE_NAMES[facts.theirsBy]?.within) || "device"}`;
  }
  return { mine, theirs };
}

/** 12-hour clock: 9:05 AM, 12:30 PM. */
function clock(at: Date): string {
  const hours = at.getHours();
  const minutes = String(at.getMinutes()).padStart(2, "0");
  return `${hours % 12 === 0 ? 12 : hours % 12}:${minutes} ${hours < 12 ? "AM" : "PM"}`;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** Hour and minute for today; else day, short month, a comma and the time. */
export function versionTime(iso: string, now: Date): string {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return "";
  if (at.toDateString() === now.toDateString()) return clock(at);
  return `${at.getDate()} ${MONTHS[at.getMonth()]}, ${clock(at)}`;
}
