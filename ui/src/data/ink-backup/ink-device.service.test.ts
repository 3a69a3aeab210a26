// tools/ink-device plays another device of the account; a fresh local copy restores its ink.

import { execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  SERVICE_BIN,
  signIn,
  startService,
  type RunningService,
} from "../../../tests/support/reference-service.ts";
import { testClient } from "../../../tests/support/api-client.ts";
import { filledCopy, storeFixture } from "../store/testing.ts";
import { InkBackup } from "./ink-backup.ts";
import { inkBackupService } from "./service.ts";

const TOOL = fileURLToPath(new URL("../../../../tools/ink-device/ink-device", import.meta.url));
const EMAIL = "tablet@example.test";

// Each run of the tool starts Node and loads the sources through Vite's runner: seconds apiece
// on a busy machine.
describe.skipIf(!SERVICE_BIN)("tools/ink-device", { timeout: 60_000 }, () => {
  const fixture = storeFixture();
  const data = mkdtempSync(join(tmpdir(), "ink-device-test-"));
  let service: RunningService | undefined;

  beforeAll(async () => {
    service = await startService(SERVICE_BIN as string);
  });
  afterAll(async () => {
    await service?.stop();
    fixture.close();
    rmSync(data, { recursive: true, force: true });
  });

  async function inkDevice(...args: string[]) {
    const running = service as RunningService;
    const { stdout } = await promisify(execFile)(TOOL, [
      ...["--service", running.url, "--email", EMAIL, "--anon-key", running.anonKey],
      ...["--data", data, "--note", "note-t"],
      ...args,
    ]);
    return JSON.parse(stdout) as { origin: string; from: number; through: number };
  }

  it("writes strokes and ops of its own origin that a fresh copy restores", async () => {
    const first = await inkDevice("--strokes", "30", "--points", "40", "--ops", "5");
    // The same folder is the same device: its run goes on.
    const second = await inkDevice("--strokes", "2", "--points", "3", "--page", "2");
    expect([first.from, first.through, second.origin, second.from, second.through]).toEqual([
      0,
      35,
      first.origin,
      35,
      37,
    ]);

    const session = await signIn(service as RunningService, EMAIL);
    const { copy } = await filledCopy(fixture);
    const backup = new InkBackup({
      store: copy,
      service: inkBackupService(testClient((service as RunningService).url, { session })),
    });
    await backup.restore();
    expect(await copy.linkHave()).toEqual({ [first.origin]: 37 });
    const strokes = (await copy.noteStrokes("note-t")) ?? [];
    expect(strokes.map((s) => [s.page, s.points.length, s.ops.length])).toEqual([
      ...Array.from({ length: 30 }, (_, i) => [1, 40, i < 5 ? 1 : 0]),
      [2, 3, 0],
      [2, 3, 0],
    ]);
    expect(strokes[0]?.points[0]).toEqual([120, 120]);
    expect(strokes[0]?.ops[0]).toMatchObject({ op: "move", payload: { x: 10, y: 0 } });
  });

  it("refuses to run without what it needs", async () => {
    const failure = await promisify(execFile)(TOOL, ["--email", EMAIL]).catch(
      (error: { code: number; stderr: string }) => error,
    );
    expect(failure).toMatchObject({ code: 2, stderr: expect.stringContaining("--service") });
  });
});
