// What each list item's marker shows. Numbers are drawn, not stored: each level counts on its own
// and starts again after a shallower item; the first level starts at the list's `start`, or goes
// on from the previous ordered list beside it when the list `continues`.

import type { Node as PmNode } from "@tiptap/pm/model";

const ORDERED_STYLES = ["decimal", "lower-alpha", "lower-roman"] as const;
const BULLET_STYLES = ["disc", "circle", "square"] as const;
const BULLETS = { disc: "•", circle: "◦", square: "▪" } as const;

export function listStyleAt(ordered: boolean, level: number): string {
  const styles = ordered ? ORDERED_STYLES : BULLET_STYLES;
  return styles[level % styles.length]!;
}

function alpha(n: number): string {
  let text = "";
  for (let rest = n; rest > 0; rest = Math.floor((rest - 1) / 26)) {
    text = String.fromCharCode(97 + ((rest - 1) % 26)) + text;
  }
  return text;
}

function roman(n: number): string {
  const numerals: [number, string][] = [
    [1000, "m"],
    [900, "cm"],
    [500, "d"],
    [400, "cd"],
    [100, "c"],
    [90, "xc"],
    [50, "l"],
    [40, "xl"],
    [10, "x"],
    [9, "ix"],
    [5, "v"],
    [4, "iv"],
    [1, "i"],
  ];
  let text = "";
  let rest = n;
  for (const [value, numeral] of numerals) {
    while (rest >= value) {
      text += numeral;
      rest -= value;
    }
  }
  return text;
}

function numberText(n: number, level: number): string {
  const style = listStyleAt(true, level);
  if (n <= 0 || style === "decimal") return `${n}.`;
  return `${style === "lower-alpha" ? alpha(n) : roman(n)}.`;
}

/** The marker text of every list item, by the item's position in the document. */
export function listMarkers(doc: PmNode): Map<number, string> {
  const markers = new Map<number, string>();
  const visit = (parent: PmNode, parentPos: number) => {
    // The last first-level number of the previous ordered list among this parent's children.
    let previousOrderedEnd: number | null = null;
    parent.forEach((child, offset) => {
      const pos = parentPos + offset;
      if (child.type.name === "orderedList") {
        const first =
          child.attrs.continues && previousOrderedEnd !== null
            ? previousOrderedEnd + 1
            : ((child.attrs.start as number | null) ?? 1);
        const counters: number[] = [];
        child.forEach((item, itemOffset) => {
          const level = item.attrs.indent as number;
          counters.length = level + 1;
          counters[level] =
            counters[level] === undefined ? (level === 0 ? first : 1) : counters[level]! + 1;
          markers.set(pos + 1 + itemOffset, numberText(counters[level]!, level));
          visit(item, pos + 1 + itemOffset + 1);
        });
        previousOrderedEnd = counters[0] ?? first - 1;
        return;
      }
      if (child.type.name === "bulletList") {
        child.forEach((item, itemOffset) => {
          const level = item.attrs.indent as number;
          markers.set(
            pos + 1 + itemOffset,
            BULLETS[listStyleAt(false, level) as keyof typeof BULLETS],
          );
          visit(item, pos + 1 + itemOffset + 1);
        });
        return;
      }
      if (!child.isTextblock && !child.isLeaf) visit(child, pos + 1);
    });
  };
  visit(doc, 0);
  return markers;
}
