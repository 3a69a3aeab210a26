// A Space made while offline is shown as the record the service will make of it: the same
// default layout and the same empty fields, so nothing jumps when the service answers.

import { randomUUID } from "node:crypto";
import { describe, expect, it } from "vitest";
import { SERVICE_BIN } from "../../../tests/support/reference-service.ts";
import { serviceScenarios } from "../../../tests/support/service-scenarios.ts";
import { offlineSpace } from "./space-overlay.ts";

describe.skipIf(!SERVICE_BIN)("a new Space, shown before and after the service has it", () => {
  const scenario = serviceScenarios({ email: "new-space@example.test" });

  it("is the record the service creates, but for the service's revision stamp", async () => {
    const body = { id: randomUUID(), name: "Thesis", at: new Date().toISOString() };
    const created = await scenario.direct.createSpace(body);
    expect(created.updated_at).toEqual(expect.any(String));
    expect(offlineSpace(body)).toEqual({ ...created, updated_at: null });
  });
});
