// While another device holds the note's edit lease this editor changes nothing: typing is
// cancelled before it reaches the page and every other change of the document is dropped.
// Text that arrives from elsewhere passes, and so do the steps appended to a change let through.

import { Extension } from "@tiptap/core";
import { Plugin, PluginKey, type Transaction } from "@tiptap/pm/state";

/** Marks a transaction that brings text from elsewhere: not asked, not saved, not undoable. */
export const remoteKey = new PluginKey("remoteText");

export const isRemote = (tr: Transaction): boolean => tr.getMeta(remoteKey) === true;

export interface LeaseGuardOptions {
  /** Asked before each change of the document; false refuses it. */
  allow: () => boolean;
}

export const LeaseGuard = Extension.create<LeaseGuardOptions>({
  name: "leaseGuard",
  addOptions: () => ({ allow: () => true }),
  addProseMirrorPlugins() {
    const { allow } = this.options;
    return [
      new Plugin({
        key: new PluginKey("leaseGuard"),
        filterTransaction: (tr) =>
          !tr.docChanged || isRemote(tr) || !!tr.getMeta("appendedTransaction") || allow(),
        props: {
          handleDOMEvents: {
            beforeinput: (_view, event) => {
              if (allow()) return false;
              event.preventDefault();
              return true;
            },
          },
        },
      }),
    ];
  },
});
