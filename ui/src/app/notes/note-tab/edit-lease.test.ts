import { describe, expect, it } from "vitest";
import { ManualClock, settle } from "../../../data/live/testing.ts";
import { EditLease, LEASE_HOLD_MS } from "./edit-lease.ts";

const ME = "origin-here";
const OTHER = "origin-there";

/** A lease over a channel that records what is sent and a save the test can hold open. */
function setUp(options: { canSend?: boolean } = {}) {
  const clock = new ManualClock();
  const sent: string[] = [];
  let canSend = options.canSend ?? true;
  let saving: (() => void) | null = null;
  let settles = 0;
  const lease = new EditLease({
    me: ME,
    send: (message) => {
      if (!canSend) return false;
      sent.push(message.type);
      return true;
    },
    settle: () => {
      settles += 1;
      if (!holdSaves) return Promise.resolve();
      return new Promise<void>((done) => (saving = done));
    },
    timers: clock,
  });
  let holdSaves = false;
  return {
    clock,
    lease,
    sent,
    settles: () => settles,
    setCanSend: (value: boolean) => (canSend = value),
    holdSaves: () => (holdSaves = true),
    finishSave: () => saving?.(),
  };
}

describe("the edit lease", () => {
  describe("asking before a change", () => {
    it.each([
      { case: "nobody holds it: claims and allows", holder: null, allowed: true, sent: ["claim"] },
      { case: "this page holds it: allows without a claim", holder: ME, allowed: true, sent: [] },
      {
        case: "another holds it: claims and refuses",
        holder: OTHER,
        allowed: false,
        sent: ["claim"],
      },
    ])("$case", ({ holder, allowed, sent: expected }) => {
      const { lease, sent } = setUp();
      lease.take({ type: "token", holder });
      expect(lease.ask()).toBe(allowed);
      expect(sent).toEqual(expected);
      expect(lease.holder.get()).toBe(holder ?? ME);
    });

    it("allows without holding when the claim cannot be sent (offline)", () => {
      const { lease, sent } = setUp({ canSend: false });
      expect(lease.ask()).toBe(true);
      expect(sent).toEqual([]);
      expect(lease.holder.get()).toBe(null);
    });

    it("claims from another holder once until a token names this page", () => {
      const { lease, sent } = setUp();
      lease.take({ type: "token", holder: OTHER });
      expect([lease.ask(), lease.ask(), lease.ask()]).toEqual([false, false, false]);
      expect(sent).toEqual(["claim"]);
      lease.take({ type: "token", holder: ME });
      lease.take({ type: "token", holder: OTHER });
      lease.ask();
      expect(sent).toEqual(["claim", "claim"]);
    });

    it("a claim that could not be sent is tried again on the next change", () => {
      const { lease, sent, setCanSend } = setUp({ canSend: false });
      lease.take({ type: "token", holder: OTHER });
      lease.ask();
      setCanSend(true);
      lease.ask();
      expect(sent).toEqual(["claim"]);
    });
  });

  describe("holding", () => {
    it("gives the lease back 3 seconds after the last change, after saving", async () => {
      const { clock, lease, sent, settles } = setUp();
      lease.ask();
      await clock.advance(LEASE_HOLD_MS - 1);
      lease.ask();
      await clock.advance(LEASE_HOLD_MS - 1);
      expect(sent).toEqual(["claim"]);
      await clock.advance(1);
      expect(settles()).toBe(1);
      expect(sent).toEqual(["claim", "release"]);
      expect(lease.holder.get()).toBe(null);
    });

    it("keeps the lease when a change comes while the last save is under way", async () => {
      const { clock, lease, sent, holdSaves, finishSave } = setUp();
      holdSaves();
      lease.ask();
      await clock.advance(LEASE_HOLD_MS);
      expect(lease.ask()).toBe(true);
      finishSave();
      await settle();
      expect(sent).toEqual(["claim"]);
      expect(lease.holder.get()).toBe(ME);
    });

    it("a token naming this page starts the hold time; one naming another stops it", async () => {
      const { clock, lease, sent } = setUp();
      lease.take({ type: "token", holder: ME });
      await clock.advance(LEASE_HOLD_MS);
      expect(sent).toEqual(["release"]);
      lease.take({ type: "token", holder: ME });
      lease.take({ type: "token", holder: OTHER });
      await clock.advance(LEASE_HOLD_MS);
      expect(sent).toEqual(["release"]);
    });
  });

  describe("asked to let go", () => {
    it("releases at once after saving and refuses changes until the next token", async () => {
      const { lease, sent, holdSaves, finishSave } = setUp();
      lease.ask();
      holdSaves();
      lease.take({ type: "release_request" });
      expect(lease.ask()).toBe(false);
      expect(sent).toEqual(["claim"]);
      finishSave();
      await settle();
      expect(sent).toEqual(["claim", "release"]);
      expect(lease.ask()).toBe(false);
      lease.take({ type: "token", holder: OTHER });
      expect(lease.heldElsewhere).toBe(true);
      lease.take({ type: "token", holder: null });
      expect(lease.ask()).toBe(true);
    });

    it("ignores a request while not holding", async () => {
      const { lease, sent } = setUp();
      lease.take({ type: "token", holder: OTHER });
      lease.take({ type: "release_request" });
      await settle();
      expect(sent).toEqual([]);
    });
  });

  it.each(["connected", "disconnected"])(
    "on %s forgets the holder and both flags",
    async (type) => {
      const { clock, lease, sent } = setUp();
      lease.take({ type: "token", holder: OTHER });
      lease.ask();
      lease.take({ type });
      expect(lease.holder.get()).toBe(null);
      expect(lease.ask()).toBe(true);
      lease.take({ type });
      lease.take({ type: "token", holder: OTHER });
      lease.ask();
      await clock.advance(LEASE_HOLD_MS);
      // The claim-sent flag was cleared: the last claim goes out although no token named this page.
      expect(sent).toEqual(["claim", "claim", "claim"]);
      expect(lease.holder.get()).toBe(OTHER);
    },
  );

  it("leaving releases only what this page holds", async () => {
    const held = setUp();
    held.lease.ask();
    await held.lease.release();
    expect(held.sent).toEqual(["claim", "release"]);
    const elsewhere = setUp();
    elsewhere.lease.take({ type: "token", holder: OTHER });
    await elsewhere.lease.release();
    expect(elsewhere.sent).toEqual([]);
    expect(elsewhere.settles()).toBe(1);
  });
});
