// The autocorrect switch (per device): while off, the page and every text field in it say no to
// spell checking, autocorrection and autocapitalisation. Only attributes this module added
// (listed in `data-text-correction-off`) are taken away again when it is turned on.

export const AUTOCORRECT_KEY = "trovek-autocorrect";
const ADDED = "data-text-correction-off";
const OFF: Record<string, string> = {
  spellcheck: "false",
  autocorrect: "off",
  autocapitalize: "off",
};
const FIELDS = "input, textarea, [contenteditable]:not([contenteditable='false'])";

/** "on" turns it on; anything else, or storage that cannot be read, means off. */
export function readAutocorrect(): boolean {
  try {
    return localStorage.getItem(AUTOCORRECT_KEY) === "on";
  } catch {
    return false;
  }
}

// Editable elements inside the note's content follow the editor's own root.
const isOwnField = (element: Element) =>
  element.matches(FIELDS) && !element.parentElement?.closest(".ProseMirror");

function switchOff(element: Element) {
  if (element.hasAttribute(ADDED)) return;
  const added = Object.keys(OFF).filter((name) => !element.hasAttribute(name));
  for (const name of added) element.setAttribute(name, OFF[name]!);
  element.setAttribute(ADDED, added.join(" "));
}

function switchOn(element: Element) {
  for (const name of (element.getAttribute(ADDED) ?? "").split(" ")) {
    if (name) element.removeAttribute(name);
  }
  element.removeAttribute(ADDED);
}

let observer: MutationObserver | null = null;

function fieldsIn(node: Node): Element[] {
  if (!(node instanceof Element)) return [];
  return [node, ...node.querySelectorAll(FIELDS)].filter(isOwnField);
}

/** Puts the switch's state on the page, and keeps it on fields added while it is off. */
export function applyTextCorrection(on: boolean, root: HTMLElement = document.documentElement) {
  observer?.disconnect();
  observer = null;
  if (on) {
    for (const element of [root, ...root.querySelectorAll(`[${ADDED}]`)]) switchOn(element);
    return;
  }
  switchOff(root);
  fieldsIn(root).forEach(switchOff);
  observer = new MutationObserver((records) => {
    for (const record of records)
      record.addedNodes.forEach((node) => fieldsIn(node).forEach(switchOff));
  });
  observer.observe(root, { childList: true, subtree: true });
}

export function setAutocorrect(on: boolean) {
  try {
    localStorage.setItem(AUTOCORRECT_KEY, on ? "on" : "off");
  } catch {
    // The switch still applies to this page.
  }
  applyTextCorrection(on);
}

/** Applies the stored switch to the page, at its start. */
export function startTextCorrection() {
  applyTextCorrection(readAutocorrect());
}
