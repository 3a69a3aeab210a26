import { describe, expect, it } from "vitest";
import { signOutWarning } from "./sign-out-warning.ts";

const THEM = "Signing out now loses them.";
const IT = "Signing out now loses it.";

describe("the sign-out warning", () => {
  it("is not given when everything is saved", () => {
    expect(signOutWarning({ notes: 0, spaces: 0, events: 0, files: 0 }, true)).toBeNull();
  });

  it.each([
    [1, 0, 0, true, "1 note has changes that haven't been saved to your account yet.", THEM],
    [0, 1, 0, true, "1 Space has changes that haven't been saved to your account yet.", THEM],
    [3, 0, 0, true, "3 notes have changes that haven't been saved to your account yet.", THEM],
    [
      1,
      2,
      0,
      true,
      "1 note and 2 Spaces have changes that haven't been saved to your account yet.",
      THEM,
    ],
    [
      1,
      1,
      0,
      true,
      "1 note and 1 Space have changes that haven't been saved to your account yet.",
      THEM,
    ],
    [0, 0, 0, false, "Some of your ink hasn't been saved to your account yet.", IT],
    [
      2,
      1,
      0,
      false,
      "2 notes and 1 Space and some of your ink haven't been saved to your account yet.",
      THEM,
    ],
    [0, 0, 1, true, "1 file hasn't been uploaded yet.", THEM],
    [
      0,
      0,
      4,
      false,
      "Some of your ink hasn't been saved to your account yet. 4 files haven't been uploaded yet.",
      THEM,
    ],
    [
      1,
      0,
      2,
      true,
      "1 note has changes that haven't been saved to your account yet. 2 files haven't been uploaded yet.",
      THEM,
    ],
  ])(
    "%i notes, %i Spaces, %i files, ink saved %s",
    (notes, spaces, files, inkSaved, text, detail) => {
      expect(signOutWarning({ notes, spaces, events: 0, files }, inkSaved)).toEqual({
        text,
        detail,
      });
    },
  );

  it.each([
    [1, 0, "1 calendar event has changes that haven't been saved to your account yet."],
    [
      2,
      1,
      "1 note and 2 calendar events have changes that haven't been saved to your account yet.",
    ],
  ])("names %i calendar events beside %i notes", (events, notes, text) => {
    expect(signOutWarning({ notes, spaces: 0, events, files: 0 }, true)).toEqual({
      text,
      detail: THEM,
    });
  });
});
