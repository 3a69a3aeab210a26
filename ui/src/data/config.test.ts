import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { EXTENSION_IDS } from "./config.ts";

describe("the extension identifiers", () => {
  it("are the ones the extension's identity file names, which the host's relay admits", () => {
    const identity = JSON.parse(
      readFileSync(new URL("../../../extension/identity.json", import.meta.url), "utf8"),
    ) as { ids: string[] };
    expect(EXTENSION_IDS).toEqual(identity.ids);
  });
});
