import { describe, expect, it } from "vitest";
import { accountCard } from "./account-card.ts";

describe("the signed-in account's card", () => {
  it.each([
    [
      "full name first",
      { email: "ada@example.test", user_metadata: { full_name: "Ada Lovelace", name: "Ada" } },
      { glyph: "AD", title: "Ada Lovelace", subtitle: "ada@example.test" },
    ],
    [
      "name when there is no full name",
      { email: "g@example.test", user_metadata: { full_name: "  ", name: "grace" } },
      { glyph: "GR", title: "grace", subtitle: "g@example.test" },
    ],
    [
      "the e-mail address without a name",
      { email: "zoe@example.test", user_metadata: {} },
      { glyph: "ZO", title: "zoe@example.test", subtitle: "Google account" },
    ],
    [
      "nothing at all",
      { email: "", user_metadata: {} },
      { glyph: "··", title: "Signed in", subtitle: "Google account" },
    ],
    [
      "grapheme clusters stay whole",
      { email: "x@example.test", user_metadata: { full_name: "e\u0301lodie" } },
      { glyph: "E\u0301L", title: "e\u0301lodie", subtitle: "x@example.test" },
    ],
    [
      "a one-letter name",
      { email: "q@example.test", user_metadata: { name: "q" } },
      { glyph: "Q", title: "q", subtitle: "q@example.test" },
    ],
  ])("%s", (_case, user, card) => {
    expect(accountCard(user)).toEqual(card);
  });
});
