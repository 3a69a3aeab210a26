// The SQL family's contract, the same cases the UI's Node bridge is held to, run against the real
// host: every call goes from the test through the app's page into the host and back.
import { afterAll, beforeAll, describe, it } from "vitest";
import { sqlContract } from "../../../ui/src/data/sql/contract.ts";
import { launchDesktop, type Desktop } from "../harness/desktop.ts";

describe("the desktop host keeps the SQL contract", () => {
  let app: Desktop;
  beforeAll(async () => {
    app = await launchDesktop();
  });
  afterAll(async () => {
    await app?.stop();
  });

  const invoke = (command: string, args: Record<string, unknown>) => app.invoke(command, args);
  for (const contract of sqlContract) {
    it(contract.name, () => contract.run(invoke));
  }
});
