// Tab types a tab character and Shift-Tab takes one away; pasted paragraphs indented with
// text-indent keep the indent as leading tabs (tab stops are every 48 px).

import { Extension, getStyleProperty, type Editor } from "@tiptap/core";
import { Plugin, PluginKey } from "@tiptap/pm/state";

const TAB_STOP_PX = 48;

const PX_PER_UNIT: Record<string, number> = {
  px: 1,
  pt: 4 / 3,
  in: 96,
  cm: 96 / 2.54,
  mm: 96 / 25.4,
};

/** Leading tabs for a CSS text-indent: none unless it is positive in a known unit. */
export function tabsForIndent(textIndent: string): number {
  const m = /^(-?\d*\.?\d+)\s*([a-z]*)$/i.exec(textIndent.trim());
  if (!m) return 0;
  const px = Number(m[1]) * (PX_PER_UNIT[m[2]!.toLowerCase()] ?? 0);
  return px > 0 ? Math.max(1, Math.round(px / TAB_STOP_PX)) : 0;
}

function indentAsTabs(html: string): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  for (const block of template.content.querySelectorAll<HTMLElement>("p, h1, h2, h3, h4, h5, h6")) {
    const tabs = tabsForIndent(getStyleProperty(block, "text-indent") ?? "");
    if (tabs === 0) continue;
    // Pasted white space is collapsed unless it is marked as preformatted.
    const leading = document.createElement("span");
    leading.style.whiteSpace = "pre";
    leading.textContent = "\t".repeat(tabs);
    block.prepend(leading);
    block.style.removeProperty("text-indent");
  }
  return template.innerHTML;
}

export function removeTab(editor: Editor): boolean {
  const { state, view } = editor;
  const { $from, empty, from, to } = state.selection;
  if ($from.parent.type.name === "codeBlock") return false;
  if (empty && state.doc.textBetween(from - 1, from) === "\t" && $from.parentOffset > 0) {
    view.dispatch(state.tr.delete(from - 1, from));
    return true;
  }
  const tr = state.tr;
  state.doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isTextblock) return true;
    if (node.type.name !== "codeBlock" && node.textContent.startsWith("\t")) {
      const at = tr.mapping.map(pos + 1);
      tr.delete(at, at + 1);
    }
    return false;
  });
  if (!tr.docChanged) return true;
  view.dispatch(tr);
  return true;
}

export const NoteTab = Extension.create({
  name: "noteTab",
  // Before the list item's own Tab (which would nest the item) and after the list indent.
  priority: 150,
  addKeyboardShortcuts() {
    return {
      Tab: ({ editor }) => {
        if (editor.state.selection.$from.parent.type.name === "codeBlock") return false;
        return editor.commands.command(({ tr }) => {
          tr.insertText("\t");
          return true;
        });
      },
      "Shift-Tab": ({ editor }) => removeTab(editor),
    };
  },
  addProseMirrorPlugins() {
    return [
      new Plugin({ key: new PluginKey("noteTab"), props: { transformPastedHTML: indentAsTabs } }),
    ];
  },
});
