// Shift-Enter never makes a hard break: it leaves an empty list item, adds a line in code, and
// otherwise starts a new paragraph. Mod-Enter does nothing.

import { Extension } from "@tiptap/core";

export const ShiftEnter = Extension.create({
  name: "shiftEnter",
  priority: 200,
  addKeyboardShortcuts() {
    return {
      "Shift-Enter": ({ editor }) => {
        const { $from, empty } = editor.state.selection;
        if (empty && $from.parent.content.size === 0 && $from.node(-1)?.type.name === "listItem") {
          return editor.commands.liftListItem("listItem");
        }
        if ($from.parent.type.name === "codeBlock") return editor.commands.insertContent("\n");
        return editor.commands.splitBlock();
      },
      "Mod-Enter": () => true,
    };
  },
});
