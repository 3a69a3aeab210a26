// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { applyTextCorrection, AUTOCORRECT_KEY, readAutocorrect, setAutocorrect } from "./index.ts";

const attributes = (element: Element) =>
  ["spellcheck", "autocorrect", "autocapitalize"].map((name) => element.getAttribute(name));

describe("the autocorrect switch", () => {
  let root: HTMLElement;
  beforeEach(() => {
    localStorage.clear();
    root = document.createElement("div");
    root.innerHTML =
      '<input id="plain"><textarea id="kept" spellcheck="true"></textarea>' +
      '<div id="editable" contenteditable="true"></div>' +
      '<div class="ProseMirror" contenteditable="true"><p contenteditable="true" id="inner"></p></div>';
    document.body.append(root);
  });
  afterEach(() => {
    applyTextCorrection(true, root);
    root.remove();
  });

  it.each<[string | null, boolean]>([
    [null, false],
    ["on", true],
    ["off", false],
    ["yes", false],
  ])("a stored %j reads as %s", (stored, on) => {
    if (stored !== null) localStorage.setItem(AUTOCORRECT_KEY, stored);
    expect(readAutocorrect()).toBe(on);
  });

  it("off marks the page and its fields, keeping what a field said itself", () => {
    applyTextCorrection(false, root);
    expect(attributes(root)).toEqual(["false", "off", "off"]);
    expect(attributes(root.querySelector("#plain")!)).toEqual(["false", "off", "off"]);
    expect(attributes(root.querySelector("#kept")!)).toEqual(["true", "off", "off"]);
    expect(attributes(root.querySelector("#editable")!)).toEqual(["false", "off", "off"]);
    expect(attributes(root.querySelector(".ProseMirror")!)).toEqual(["false", "off", "off"]);
    expect(attributes(root.querySelector("#inner")!)).toEqual([null, null, null]);
  });

  it("reaches fields added while it is off", async () => {
    applyTextCorrection(false, root);
    const later = document.createElement("textarea");
    root.append(later);
    await new Promise((r) => setTimeout(r, 0));
    expect(attributes(later)).toEqual(["false", "off", "off"]);
  });

  it("on takes away only what it added", () => {
    applyTextCorrection(false, root);
    applyTextCorrection(true, root);
    expect(attributes(root.querySelector("#plain")!)).toEqual([null, null, null]);
    expect(attributes(root.querySelector("#kept")!)).toEqual(["true", null, null]);
    expect(root.querySelectorAll("[data-text-correction-off]")).toHaveLength(0);
  });

  it("is stored per device", () => {
    setAutocorrect(true);
    expect(localStorage.getItem(AUTOCORRECT_KEY)).toBe("on");
    setAutocorrect(false);
    expect(localStorage.getItem(AUTOCORRECT_KEY)).toBe("off");
    setAutocorrect(true);
  });
});
