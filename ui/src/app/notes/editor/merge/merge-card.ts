// The card drawn for a conflict block: both versions, the words that differ, who wrote each and
// when, and the buttons that keep one or both. It stands in the text where the block is, so the
// block takes the card's height.

import type { JSONContent } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import type { NodeView } from "@tiptap/pm/view";
import {
  blockLines,
  emptyVersionLabel,
  highlightWords,
  versionLabels,
  versionTime,
  type Segment,
} from "./merge-card-text.ts";

/** This device's kind, as conflict blocks record it. */
export const THIS_DEVICE_KIND = "desktop";

/** The blocks a conflict block keeps for one side; none when its attribute cannot be read. */
export function storedBlocks(node: PmNode, side: "mine" | "theirs"): JSONContent[] {
  const text: unknown = node.attrs[side];
  if (typeof text !== "string") return [];
  try {
    const blocks: unknown = JSON.parse(text);
    return Array.isArray(blocks) ? (blocks as JSONContent[]) : [];
  } catch {
    return [];
  }
}

const ICONS: Record<string, string> = {
  desktop: '<svg viewBox="0 0 24 24" aria-hidden="true"><path d="M4 5h16v11H4zM2 19h20"/></svg>',
  ipad: '<svg viewBox="0 0 24 24" aria-hidden="true"><rect x="5" y="3" width="14" height="18" rx="2"/><path d="M11 18h2"/></svg>',
};

function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

function lineElement(segments: Segment[]): HTMLElement {
  const line = element("div", "merge-card__line");
  for (const segment of segments) {
    if (segment.changed) line.append(element("mark", "merge-card__changed", segment.text));
    else line.append(document.createTextNode(segment.text));
  }
  if (segments.length === 0) line.append(document.createElement("br"));
  return line;
}

export type Keep = (blocks: JSONContent[]) => void;

export class MergeCardView implements NodeView {
  readonly dom: HTMLElement;

  constructor(node: PmNode, keep: Keep, now: () => Date = () => new Date()) {
    const mine = storedBlocks(node, "mine");
    const theirs = storedBlocks(node, "theirs");
    const attrs = node.attrs as Record<string, string | null>;
    const labels = versionLabels(
      { by: attrs.by ?? null, theirsBy: attrs.theirsBy ?? null },
      THIS_DEVICE_KIND,
    );
    const mineLines = blockLines(mine);
    const theirLines = blockLines(theirs);
    const { mine: mineMarks, theirs: theirMarks } = highlightWords(mineLines, theirLines);

    this.dom = element("div", "merge-card");
    this.dom.contentEditable = "false";
    this.dom.setAttribute("data-merge-conflict", "");
    const head = element("div", "merge-card__head");
    head.append(element("span", "merge-card__title", "Changed on both"));
    const both = element("button", "merge-card__keep merge-card__keep-both", "Keep both");
    both.type = "button";
    both.addEventListener("click", () => keep([...theirs, ...mine]));
    head.append(both);
    this.dom.append(head);

    const version = (
      side: "theirs" | "mine",
      kind: string | null,
      at: string | null,
      lines: string[],
      marks: Segment[][],
      blocks: JSONContent[],
    ) => {
      const box = element("div", `merge-card__version merge-card__version--${side}`);
      const meta = element("div", "merge-card__meta");
      const label = element("span", "merge-card__label");
      label.innerHTML = ICONS[kind ?? ""] ?? ICONS[THIS_DEVICE_KIND]!;
      label.append(side === "mine" ? labels.mine : labels.theirs);
      meta.append(label, element("span", "merge-card__time", at ? versionTime(at, now()) : ""));
      const button = element("button", "merge-card__keep", "Keep");
      button.type = "button";
      button.setAttribute("aria-label", `Keep ${side === "mine" ? labels.mine : labels.theirs}`);
      button.addEventListener("click", () => keep(blocks));
      meta.append(button);
      box.append(meta);
      const text = element("div", "merge-card__text");
      const empty = emptyVersionLabel(lines);
      if (empty !== null) text.append(element("div", "merge-card__empty", empty));
      else for (const segments of marks) text.append(lineElement(segments));
      box.append(text);
      return box;
    };
    this.dom.append(
      version(
        "theirs",
        attrs.theirsBy ?? null,
        attrs.theirsAt ?? null,
        theirLines,
        theirMarks,
        theirs,
      ),
      version("mine", attrs.by ?? null, attrs.mineAt ?? null, mineLines, mineMarks, mine),
    );
  }

  /** The card is drawn from its block's attributes alone; nothing inside it is the editor's. */
  stopEvent(): boolean {
    return true;
  }

  ignoreMutation(): boolean {
    return true;
  }
}
