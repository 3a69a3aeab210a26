// "->" and "<-" typed become arrows; undo right after gives the typed text back.

import { Extension, textInputRule } from "@tiptap/core";

export const Arrows = Extension.create({
  name: "arrows",
  addInputRules() {
    return [
      textInputRule({ find: /->$/, replace: "→" }),
      textInputRule({ find: /<-$/, replace: "←" }),
    ];
  },
  addKeyboardShortcuts() {
    return { "Mod-z": () => this.editor.commands.undoInputRule() };
  },
});
