import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeHost } from "../../tests/support/fake-host.ts";
import { openExternal } from "./open-external.ts";

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("opening an address outside the app", () => {
  it("in the desktop host, asks the host's opener, which keeps its own rule", async () => {
    const host = fakeHost();
    host.handlers.set("plugin:shell|open", () => null);
    host.install();
    await openExternal("https://example.test/a");
    expect(host.calls).toEqual([
      { command: "plugin:shell|open", args: { path: "https://example.test/a" } },
    ]);
  });

  it.each(["https://example.test/a", "HTTP://example.test", "mailto:a@example.test", "tel:+1555"])(
    "in a browser, opens %s as a new tab without an opener",
    async (url) => {
      const open = vi.fn();
      vi.stubGlobal("window", { open });
      await openExternal(url);
      expect(open).toHaveBeenCalledWith(url, "_blank", "noopener,noreferrer");
    },
  );

  it.each(["javascript:alert(1)", "data:text/html,<b>x</b>", "file:///etc/passwd", "example.test"])(
    "in a browser, refuses %s",
    async (url) => {
      const open = vi.fn();
      vi.stubGlobal("window", { open });
      await expect(openExternal(url)).rejects.toThrow("Only web, mail and phone addresses");
      expect(open).not.toHaveBeenCalled();
    },
  );
});
