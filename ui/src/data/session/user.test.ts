import { describe, expect, it } from "vitest";
import { displayName } from "./user.ts";

describe("the account's display name", () => {
  it.each([
    [
      "the full name first",
      { full_name: "Ada Lovelace", name: "Ada" },
      "ada@x.test",
      "Ada Lovelace",
    ],
    ["else the name", { full_name: "  ", name: "Ada" }, "ada@x.test", "Ada"],
    ["else the e-mail address", {}, "ada@x.test", "ada@x.test"],
    ["else a plain label", { full_name: 7 }, "", "Signed in"],
  ])("%s", (_name, metadata, email, shown) => {
    expect(displayName({ user_metadata: metadata, email })).toBe(shown);
  });
});
