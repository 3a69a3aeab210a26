// Every command name the UI's sources hand to the host bridge is one the host declares. The type
// check holds the bridge's own calls to the list; this also catches a name that reaches the
// bridge through a loosely typed path.

import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { HOST_COMMANDS } from "./host-commands.ts";

const SRC = fileURLToPath(new URL("..", import.meta.url));
const CALL = /\b(?:invoke|invokeRaw|invokeBytes)(?:<[^>]*>)?\(\s*"([^"]+)"/g;

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

function namesCalled(): Map<string, string[]> {
  const where = new Map<string, string[]>();
  for (const file of sources(SRC)) {
    for (const [, name] of readFileSync(file, "utf8").matchAll(CALL)) {
      where.set(name!, [...(where.get(name!) ?? []), relative(SRC, file)]);
    }
  }
  return where;
}

describe("the host's command names", () => {
  it("cover every name the UI calls", () => {
    const called = namesCalled();
    expect(called.size).toBeGreaterThan(0);
    const declared = new Set<string>(HOST_COMMANDS);
    const undeclared = [...called].filter(([name]) => !declared.has(name));
    expect(Object.fromEntries(undeclared)).toEqual({});
  });
});
