import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, it } from "vitest";
import { sqlContract } from "./contract.ts";
import { createNodeSqlBridge } from "./node-bridge.ts";

// The bridge's own unhex stands in where SQLite lacks one, as the host's does on Debian's SQLite.
describe.each([
  ["SQLite's unhex", false],
  ["the bridge's own unhex", true],
])("the Node SQL bridge with %s keeps the host's contract", (_, ownUnhex) => {
  const folder = mkdtempSync(join(tmpdir(), "trovek-sql-"));
  const bridge = createNodeSqlBridge({ folder, ownUnhex });
  afterAll(() => {
    bridge.close();
    rmSync(folder, { recursive: true, force: true });
  });

  for (const contract of sqlContract) {
    it(contract.name, () => contract.run(bridge.invoke));
  }
});
