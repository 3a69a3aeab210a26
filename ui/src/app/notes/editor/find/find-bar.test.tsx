// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { NoteEditor } from "../NoteEditor.tsx";
import { SEARCH_DELAY_MS } from "./find-and-replace.ts";
import { countLabel } from "./FindBar.tsx";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the count the find bar shows", () => {
  it.each<[string, boolean, number, number, string]>([
    ["", false, 0, -1, ""],
    ["cat", false, 0, -1, "0/0"],
    ["cat", false, 3, 0, "1/3"],
    ["cat", false, 3, 2, "3/3"],
    ["a(b", true, 0, -1, "Bad pattern"],
    ["(a)\\1", true, 0, -1, "0/0"],
    ["\\pL", true, 2, 0, "Bad pattern"],
    ["a(b", false, 1, 0, "1/1"],
  ])("%j (regex %s) with %d results, current %d: %j", (term, regex, results, current, label) =>
    expect(countLabel(term, regex, results, current)).toBe(label),
  );
});

describe("opening the find bar", () => {
  let root: Root;
  let container: HTMLElement;
  afterEach(() => act(() => root.unmount()));

  function mount(active: boolean) {
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    act(() =>
      root.render(
        <NoteEditor
          noteId="n1"
          initialHtml="<p>one two one</p>"
          onChange={() => {}}
          pageCount={2}
          savePageCount={() => Promise.resolve()}
          active={active}
        />,
      ),
    );
  }

  const key = (init: KeyboardEventInit) =>
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init }));
    });
  const labelled = (name: string) => container.querySelector(`[aria-label="${name}"]`);

  it("Ctrl+F opens it in an active pane only", () => {
    mount(false);
    key({ key: "f", ctrlKey: true });
    expect(labelled("Find in note")).toBeNull();
    act(() => root.unmount());
    mount(true);
    key({ key: "f", ctrlKey: true });
    expect(labelled("Find in note")).not.toBeNull();
    expect(labelled("Replace with")).toBeNull();
    expect(labelled("Show replace")).not.toBeNull();
  });

  it("Ctrl+Alt+F shows the replace row too", () => {
    mount(true);
    key({ key: "f", ctrlKey: true, altKey: true });
    expect(labelled("Replace with")).not.toBeNull();
    expect(labelled("Hide replace")).not.toBeNull();
  });

  it("counts, steps, and closes with Escape, clearing the search", async () => {
    mount(true);
    key({ key: "f", ctrlKey: true });
    const field = labelled("Find in note") as HTMLInputElement;
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(field, "one");
      field.dispatchEvent(new Event("input", { bubbles: true }));
      await new Promise((r) => setTimeout(r, SEARCH_DELAY_MS + 20));
    });
    expect(container.querySelector(".find-bar-count")!.textContent).toBe("1/2");
    act(() => {
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    expect(container.querySelector(".find-bar-count")!.textContent).toBe("2/2");
    expect(container.querySelectorAll(".find-and-replace-result")).toHaveLength(2);
    act(() => {
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(labelled("Find in note")).toBeNull();
    expect(container.querySelectorAll(".find-and-replace-result")).toHaveLength(0);
  });

  it("whole word is unavailable in regex mode", () => {
    mount(true);
    key({ key: "f", ctrlKey: true });
    act(() => (labelled("Whole word") as HTMLButtonElement).click());
    expect(labelled("Whole word")!.getAttribute("aria-pressed")).toBe("true");
    act(() => (labelled("Regular expression") as HTMLButtonElement).click());
    const word = labelled("Whole word (unavailable in regex mode)") as HTMLButtonElement;
    expect(word.disabled).toBe(true);
    expect(word.getAttribute("aria-pressed")).toBe("false");
  });
});
