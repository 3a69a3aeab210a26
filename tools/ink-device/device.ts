// ink-device: another device of an account, for trying and testing the ink backup. It keeps a
// local copy of its own (the app's store on the Node SQL bridge), so its ink run, its origin and
// what it restored live in its data folder: the same folder is the same device next time.

import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { ApiClient } from "../../ui/src/data/api/client.ts";
import { InkBackup } from "../../ui/src/data/ink-backup/ink-backup.ts";
import { inkBackupService } from "../../ui/src/data/ink-backup/service.ts";
import { loadDatabase } from "../../ui/src/data/sql/client.ts";
import { createNodeSqlBridge } from "../../ui/src/data/sql/node-bridge.ts";
import type { RunBatch, StrokeRow } from "../../ui/src/data/store/ink-records.ts";
import type { NewOp } from "../../ui/src/data/store/ink.ts";
import { LocalCopy } from "../../ui/src/data/store/local-copy.ts";
import { strokeRow } from "../../ui/src/data/store/testing.ts";
import { signIn } from "../../ui/tests/support/reference-service.ts";

const USAGE = `Usage: tools/ink-device/ink-device --service URL --email EMAIL (--note ID | --document ID)
    [--anon-key KEY] [--data DIR] [--strokes N] [--points N] [--ops N] [--page N]

Signs in to the service as EMAIL (its own sign-in page, as the tests do), restores the account's
ink backup into this device's copy, writes N strokes of N points each on the note or document
page, then N move ops on them, all of this device's own origin, and backs everything up.

  --anon-key KEY  the service's anon key (default: build/anon-key, written by make ui)
  --data DIR      the device's folder: the same folder is the same device (default: a new one)
  --strokes N     strokes to write (default 10)
  --points N      points per stroke (default 50)
  --ops N         move ops on the strokes written (default 0)
  --page N        the page the strokes are on (default 1)

Prints what it wrote as JSON: origin, seq range, strokes, ops, points, and the backup's have.`;

class UsageError extends Error {}

function count(text: string | undefined, name: string, least: number): number {
  const value = Number(text);
  if (!Number.isSafeInteger(value) || value < least) {
    throw new UsageError(`--${name} must be a whole number of at least ${least}`);
  }
  return value;
}

function options(argv: string[], repo: string) {
  const { values } = parseArgs({
    args: argv,
    options: {
      service: { type: "string" },
      email: { type: "string" },
      "anon-key": { type: "string" },
      data: { type: "string" },
      note: { type: "string" },
      document: { type: "string" },
      strokes: { type: "string", default: "10" },
      points: { type: "string", default: "50" },
      ops: { type: "string", default: "0" },
      page: { type: "string", default: "1" },
      help: { type: "boolean", default: false },
    },
  });
  if (values.help) return null;
  if (!values.service || !values.email) throw new UsageError("--service and --email are needed");
  if (Boolean(values.note) === Boolean(values.document)) {
    throw new UsageError("give one of --note and --document");
  }
  let anonKey = values["anon-key"];
  if (!anonKey) {
    try {
      anonKey = readFileSync(join(repo, "build", "anon-key"), "utf8").trim();
    } catch {
      throw new UsageError("--anon-key is needed (no build/anon-key here)");
    }
  }
  return {
    service: values.service.replace(/\/+$/, ""),
    email: values.email,
    anonKey,
    data: values.data ?? null,
    place: values.note ? { note_id: values.note } : { document_id: values.document as string },
    strokes: count(values.strokes, "strokes", 1),
    points: count(values.points, "points", 1),
    ops: count(values.ops, "ops", 0),
    page: count(values.page, "page", 1),
  };
}

type Options = NonNullable<ReturnType<typeof options>>;

/** The strokes continuing this device's run: wavy lines one under the other. */
function strokes(options: Options, origin: string, held: number): RunBatch {
  const created = new Date().toISOString();
  const rows = Array.from({ length: options.strokes }, (_, i) =>
    strokeRow(crypto.randomUUID(), {
      ...options.place,
      page: options.page,
      created_at: created,
      device_id: origin,
      origin,
      seq: held + i + 1,
      points: Array.from({ length: options.points }, (_, j) => [
        120 + ((j * 4) % 560),
        120 + ((i * 24) % 800) + 6 * Math.sin(j / 3),
      ]),
    }),
  );
  return { origin, from: held, through: held + rows.length, strokes: rows, ops: [] };
}

export async function main(argv: string[], repo: string): Promise<number> {
  let chosen: Options | null;
  try {
    chosen = options(argv, repo);
  } catch (error) {
    console.error(`${(error as Error).message}\n\n${USAGE}`);
    return 2;
  }
  if (!chosen) {
    console.log(USAGE);
    return 0;
  }
  const folder = chosen.data ?? mkdtempSync(join(tmpdir(), "ink-device-"));
  const bridge = createNodeSqlBridge({ folder });
  try {
    const session = await signIn({ url: chosen.service, anonKey: chosen.anonKey }, chosen.email);
    const api = new ApiClient({
      baseUrl: chosen.service,
      webSocketBase: chosen.service.replace(/^http/, "ws"),
      clientId: null,
      originId: crypto.randomUUID(),
      retryLimit: 2,
      session,
    });
    const copy = new LocalCopy({
      connect: async () => ({
        db: await loadDatabase(bridge.invoke, "device.db"),
        userId: chosen.email,
      }),
      onNewAccount: () => {},
      warn: (message, error) => console.error(message, error ?? ""),
    });
    const warnings: string[] = [];
    const backup = new InkBackup({
      store: copy,
      service: inkBackupService(api),
      warn: (message, error) => warnings.push(`${message} ${String(error ?? "")}`),
    });
    // Everything the account backed up first, so that the backup's requests can be met.
    await backup.restore();
    const origin = await copy.linkDevice();
    if (!origin) throw new Error("the device's copy did not open");
    const held = (await copy.linkHave())[origin] ?? 0;
    const written = strokes(chosen, origin, held);
    if (!(await copy.receiveLink(written))) throw new Error("the device's own run has a gap");
    const ops: NewOp[] = Array.from({ length: chosen.ops }, (_, k) => ({
      id: crypto.randomUUID(),
      stroke_id: (written.strokes[k % written.strokes.length] as StrokeRow).id,
      op: "move",
      payload: { x: 10 * (k + 1), y: 0 },
    }));
    if (!(await copy.saveOps(ops))) throw new Error("the device could not store its ops");
    const saved = await backup.saveAll();
    if (!saved) throw new Error(`the backup did not take everything: ${warnings.join("; ")}`);
    const have = (await api.getInkBackup()).have;
    console.log(
      JSON.stringify({
        origin,
        from: held,
        through: (await copy.linkHave())[origin],
        strokes: written.strokes.length,
        ops: ops.length,
        points: chosen.strokes * chosen.points,
        have,
      }),
    );
    return 0;
  } catch (error) {
    console.error(`ink-device: ${(error as Error).message}`);
    return 1;
  } finally {
    bridge.close();
    if (!chosen.data) rmSync(folder, { recursive: true, force: true });
  }
}
