// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { firstFrameScript } from "./first-frame.ts";
import { applyTheme, currentTheme, setTheme } from "./index.ts";

const root = document.documentElement;

function attributes() {
  return [root.getAttribute("data-theme"), root.getAttribute("data-light")];
}

/** Storage states a window may start with, and the pair each must give. */
const STARTS: [string, () => void, [string, string]][] = [
  ["nothing stored", () => {}, ["dark", "plain"]],
  ["midnight", () => localStorage.setItem("trovek-theme", "midnight"), ["dark", "plain"]],
  ["royal", () => localStorage.setItem("trovek-theme", "royal"), ["light", "royal"]],
  ["sakura", () => localStorage.setItem("trovek-theme", "sakura"), ["light", "sakura"]],
  ["an unknown value", () => localStorage.setItem("trovek-theme", "dark"), ["dark", "plain"]],
  ["a prototype key", () => localStorage.setItem("trovek-theme", "constructor"), ["dark", "plain"]],
  [
    "storage that throws",
    () => {
      vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
        throw new DOMException("denied", "SecurityError");
      });
    },
    ["dark", "plain"],
  ],
  [
    "no storage at all",
    () => {
      vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
        throw new DOMException("denied", "SecurityError");
      });
    },
    ["dark", "plain"],
  ],
];

beforeEach(() => {
  localStorage.clear();
  root.removeAttribute("data-theme");
  root.removeAttribute("data-light");
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe.each(STARTS)("starting with %s", (_name, arrange, pair) => {
  it("the first-frame script sets the pair without throwing", () => {
    arrange();
    expect(() => new Function(firstFrameScript())()).not.toThrow();
    expect(attributes()).toEqual(pair);
  });

  it("the entry script applies the same pair", () => {
    arrange();
    applyTheme();
    expect(attributes()).toEqual(pair);
    expect(["midnight", "royal", "sakura"]).toContain(currentTheme());
  });
});

describe("setTheme", () => {
  it("stores the choice and applies it at once without view transitions", () => {
    setTheme("sakura");
    expect(localStorage.getItem("trovek-theme")).toBe("sakura");
    expect(attributes()).toEqual(["light", "sakura"]);
    expect(currentTheme()).toBe("sakura");
  });

  it("applies the change inside a view transition where the web view has them", () => {
    const transition = vi.fn((update: () => void) => {
      expect(attributes()).toEqual([null, null]);
      update();
    });
    Object.defineProperty(document, "startViewTransition", {
      value: transition,
      configurable: true,
    });
    try {
      setTheme("royal");
      expect(transition).toHaveBeenCalledOnce();
      expect(attributes()).toEqual(["light", "royal"]);
    } finally {
      delete (document as { startViewTransition?: unknown }).startViewTransition;
    }
  });

  it("a choice made during the fade skips the fade quietly, and the newer theme applies", async () => {
    // The web view skips a running transition when another starts; its `ready` then rejects.
    const transition = vi.fn((update: () => void) => {
      update();
      return { ready: Promise.reject(new DOMException("skipped", "AbortError")) };
    });
    Object.defineProperty(document, "startViewTransition", {
      value: transition,
      configurable: true,
    });
    try {
      setTheme("royal");
      setTheme("sakura");
      // An unhandled rejection would fail the run here.
      await new Promise((done) => setTimeout(done, 0));
      expect(attributes()).toEqual(["light", "sakura"]);
    } finally {
      delete (document as { startViewTransition?: unknown }).startViewTransition;
    }
  });

  it("still applies the theme when storage refuses to store it", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    setTheme("royal");
    expect(attributes()).toEqual(["light", "royal"]);
  });

  it("applies Midnight's pair for an unknown value", () => {
    applyTheme("dark");
    expect(attributes()).toEqual(["dark", "plain"]);
  });
});
