// A selection of text that can at least partly be seen stays where it is: extending it, or a
// command run on it, does not scroll the note to its head.

import { Extension } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";

function scroller(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    if (at.scrollHeight > at.clientHeight && getComputedStyle(at).overflowY !== "visible")
      return at;
  }
  return null;
}

function partlyVisible(view: EditorView): boolean {
  const { from, to } = view.state.selection;
  const top = view.coordsAtPos(from).top;
  const bottom = view.coordsAtPos(to).bottom;
  const frame = scroller(view.dom)?.getBoundingClientRect() ?? {
    top: 0,
    bottom: window.innerHeight,
  };
  return bottom > frame.top && top < frame.bottom;
}

export const RangeScroll = Extension.create({
  name: "rangeScroll",
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("rangeScroll"),
        props: {
          handleScrollToSelection: (view) => !view.state.selection.empty && partlyVisible(view),
        },
      }),
    ];
  },
});
