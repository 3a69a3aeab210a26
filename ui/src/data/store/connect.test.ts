import { expect, it } from "vitest";
import { databaseName } from "./connect.ts";

it.each([
  ["http://127.0.0.1:8787", "local-127-0-0-1-8787.db"],
  ["https://api.trovek.app/v1", "local-api-trovek-app.db"],
  ["https://API.Trovek.app", "local-api-trovek-app.db"],
  ["https://xn--bcher-kva.example:443/", "local-xn-bcher-kva-example.db"],
  ["http://[::1]:9000", "local--1-9000.db"],
])("the database for %s is %s", (base, name) => {
  expect(databaseName(base)).toBe(name);
});
