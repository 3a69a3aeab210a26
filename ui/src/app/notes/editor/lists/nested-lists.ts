// Other apps know nested lists, not indents: copying nests the flat lists (marker styles by
// level), and pasting flattens nested lists back into indents, keeping the start numbers.

import { MAX_LIST_INDENT } from "../schema/options.ts";
import { listStyleAt } from "./list-markers.ts";

const isList = (node: Node): node is HTMLElement =>
  node.nodeName === "UL" || node.nodeName === "OL";

/** Turns each flat list's indented items into lists nested in the item before them. */
export function nestLists(root: ParentNode) {
  for (const list of [...root.querySelectorAll<HTMLElement>("ul, ol")]) {
    const items = [...list.children].filter((c): c is HTMLElement => c.nodeName === "LI");
    if (!items.some((item) => item.hasAttribute("data-indent"))) continue;
    const ordered = list.nodeName === "OL";
    list.style.listStyleType = listStyleAt(ordered, 0);
    // The list open at each level, and the last item put in it.
    const open: HTMLElement[] = [list];
    const lastItem: (HTMLElement | undefined)[] = [];
    for (const item of items) {
      const level = Number(item.getAttribute("data-indent") ?? 0);
      item.removeAttribute("data-indent");
      for (let depth = 1; depth <= level; depth++) {
        if (open[depth]) continue;
        let holder = lastItem[depth - 1];
        if (!holder) {
          holder = document.createElement("li");
          holder.style.listStyleType = "none";
          open[depth - 1]!.append(holder);
          lastItem[depth - 1] = holder;
        }
        const nested = document.createElement(ordered ? "ol" : "ul");
        nested.style.listStyleType = listStyleAt(ordered, depth);
        holder.append(nested);
        open[depth] = nested;
        lastItem[depth] = undefined;
      }
      open.length = level + 1;
      lastItem.length = level + 1;
      open[level]!.append(item);
      lastItem[level] = item;
    }
  }
}

function flatten(list: HTMLElement, level: number, into: HTMLElement) {
  for (const item of [...list.children]) {
    if (item.nodeName !== "LI") continue;
    const nested = [...item.childNodes].filter(isList);
    nested.forEach((child) => child.remove());
    const flat = item.cloneNode(true) as HTMLElement;
    const indent = Math.min(level, MAX_LIST_INDENT);
    if (indent > 0) flat.setAttribute("data-indent", String(indent));
    if (flat.childNodes.length > 0 || nested.length === 0) into.append(flat);
    for (const child of nested) flatten(child, level + 1, into);
  }
}

/** Pasted nested lists become one flat list each, the nesting kept as indents. */
export function flattenLists(html: string): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  const outermost = [...template.content.querySelectorAll<HTMLElement>("ul, ol")].filter(
    (list) => !list.parentElement?.closest("ul, ol"),
  );
  for (const list of outermost) {
    if (!list.querySelector("li ul, li ol")) continue;
    const flat = list.cloneNode(false) as HTMLElement;
    flat.style.removeProperty("list-style-type");
    if (!flat.getAttribute("style")) flat.removeAttribute("style");
    flatten(list, 0, flat);
    list.replaceWith(flat);
  }
  return template.innerHTML;
}
