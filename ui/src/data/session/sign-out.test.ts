import { afterEach, describe, expect, it, vi } from "vitest";
import type { HostInvoke } from "../../lib/host.ts";
import { AccountParts, type AccountPart } from "./account-parts.ts";
import { checkBeforeSignOut, signOut, type SignOutDeps } from "./sign-out.ts";

interface Setting {
  /** The host's commands, null for a plain browser; the default has only the relay. */
  host?: HostInvoke | null;
  part?: AccountPart;
  deps?: Partial<SignOutDeps>;
}

/** Dependencies that write every step into one log, in the order the steps happen. */
function recorded(setting: Setting = {}) {
  const log: string[] = [];
  let fadeDone!: () => void;
  const host: HostInvoke | null =
    setting.host === undefined
      ? async (command) => {
          log.push(command);
          if (command !== "relay_set_secret") throw `${command} is not available in this build`;
        }
      : setting.host;
  const parts = new AccountParts(host);
  parts.add(
    setting.part ?? {
      forget: async () => void log.push("local copy forgotten"),
      stop: () => void log.push("live stopped"),
    },
  );
  let veils = 0;
  const deps: SignOutDeps = {
    kept: { clear: async () => void log.push("kept cleared") },
    parts,
    endSession: async () => void log.push("session ended"),
    fade: () => {
      log.push("fade started");
      veils += 1;
      return {
        covered: new Promise<void>((resolve) => (fadeDone = resolve)),
        lift: () => {
          log.push("veil lifted");
          veils -= 1;
        },
      };
    },
    restart: () => log.push("restarted"),
    ...setting.deps,
  };
  return { deps, log, finishFade: () => fadeDone(), veils: () => veils };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("signing out", () => {
  it("with reload and forget: wipes, ends the session, ends the account's work, and restarts after the fade", async () => {
    const { deps, log, finishFade } = recorded();
    const signingOut = signOut(deps, { forget: true });
    await settle();
    expect(log).toEqual([
      "fade started",
      "local copy forgotten",
      "kept cleared",
      "session ended",
      "live stopped",
      "relay_set_secret",
      "alerts_clear",
      "direct_link_stop",
    ]);
    finishFade();
    await signingOut;
    expect(log.at(-1)).toBe("restarted");
  });

  it("without reload keeps the page and the device's copy", async () => {
    const { deps, log } = recorded();
    await signOut(deps, { reload: false });
    expect(log).toEqual([
      "session ended",
      "live stopped",
      "relay_set_secret",
      "alerts_clear",
      "direct_link_stop",
    ]);
  });

  it("in a plain browser asks no host, and a failed wipe does not stop it", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { deps, log } = recorded({
      host: null,
      part: { forget: () => Promise.reject(new Error("database is locked")) },
      deps: { kept: null },
    });
    await signOut(deps, { reload: false, forget: true });
    expect(log).toEqual(["session ended"]);
    expect(console.warn).toHaveBeenCalledWith(
      "Could not wipe this device's copy:",
      expect.any(Error),
    );
  });

  it.each([
    ["the session cannot be ended", { endSession: () => Promise.reject(new Error("locked")) }],
    [
      "the kept files cannot be cleared",
      { kept: { clear: () => Promise.reject(new Error("locked")) } },
    ],
  ])(
    "when %s, uncovers the window and leaves the account's work running",
    async (_name, failing) => {
      const { deps, log, veils } = recorded({ deps: failing });
      await expect(signOut(deps, { forget: true })).rejects.toThrow("locked");
      expect(veils()).toBe(0);
      expect(log).not.toContain("live stopped");
      expect(log).not.toContain("relay_set_secret");
      expect(log).not.toContain("restarted");
    },
  );
});

describe("the host's part in signing out", () => {
  it("is quiet about features the host lacks and reports those that fail, without stopping", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const log: string[] = [];
    const { deps } = recorded({
      host: async (command) => {
        log.push(command);
        if (command === "alerts_clear") throw "the notification service is gone";
        if (command === "direct_link_stop") throw `${command} is not available in this build`;
      },
    });
    await signOut(deps, { reload: false });
    expect(log).toEqual(["relay_set_secret", "alerts_clear", "direct_link_stop"]);
    expect(warn.mock.calls).toEqual([
      ["Signing out: alerts_clear failed:", "the notification service is gone"],
    ]);
  });
});

describe("the check before signing out", () => {
  it("is quiet without parts, or when every part has sent and saved everything", async () => {
    expect(await checkBeforeSignOut([])).toBeNull();
    const done: AccountPart = {
      flushBeforeLeave: async () => ({ notes: 0, spaces: 0, events: 0, files: 0 }),
      saveAll: async () => true,
    };
    expect(await checkBeforeSignOut([done, { stop: () => {} }])).toBeNull();
  });

  it("adds up what the parts could not send", async () => {
    const warning = await checkBeforeSignOut([
      { flushBeforeLeave: async () => ({ notes: 1, spaces: 0, events: 0, files: 1 }) },
      { flushBeforeLeave: async () => ({ notes: 0, spaces: 2, events: 1, files: 0 }) },
      { flushBeforeLeave: async () => ({ notes: 0, spaces: 0, events: 2, files: 0 }) },
    ]);
    expect(warning).toEqual({
      text: "1 note and 2 Spaces and 3 calendar events have changes that haven't been saved to your account yet. 1 file hasn't been uploaded yet.",
      detail: "Signing out now loses them.",
    });
  });

  it.each([
    ["reports false", () => Promise.resolve(false)],
    ["fails", () => Promise.reject(new Error("offline"))],
    ["takes longer than 8 seconds", () => new Promise<boolean>(() => {})],
  ])("counts the ink as not saved when its backup %s", async (_name, saveAll) => {
    vi.useFakeTimers();
    const checking = checkBeforeSignOut([{ saveAll }]);
    await vi.advanceTimersByTimeAsync(8000);
    expect(await checking).toEqual({
      text: "Some of your ink hasn't been saved to your account yet.",
      detail: "Signing out now loses it.",
    });
  });

  it("waits for an ink backup that finishes within 8 seconds", async () => {
    vi.useFakeTimers();
    const checking = checkBeforeSignOut([
      { saveAll: () => new Promise((resolve) => setTimeout(() => resolve(true), 7900)) },
    ]);
    await vi.advanceTimersByTimeAsync(7900);
    expect(await checking).toBeNull();
  });
});
