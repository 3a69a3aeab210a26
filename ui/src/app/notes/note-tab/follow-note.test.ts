import { describe, expect, it } from "vitest";
import { arrivedText, takesContent } from "./follow-note.ts";

describe("following a note", () => {
  it.each([
    { case: "newer revision", revision: 5, known: 4, catchUp: false, waits: false, taken: true },
    { case: "same revision", revision: 4, known: 4, catchUp: false, waits: false, taken: false },
    { case: "older revision", revision: 3, known: 4, catchUp: false, waits: true, taken: false },
    {
      case: "no revision on the message",
      revision: undefined,
      known: 4,
      catchUp: false,
      waits: false,
      taken: true,
    },
    {
      case: "no revision known here",
      revision: 2,
      known: null,
      catchUp: false,
      waits: false,
      taken: true,
    },
    {
      case: "fresh edit while typing waits",
      revision: 5,
      known: 4,
      catchUp: false,
      waits: true,
      taken: true,
    },
    {
      case: "catch-up while typing waits",
      revision: 5,
      known: 4,
      catchUp: true,
      waits: true,
      taken: false,
    },
    {
      case: "catch-up with nothing waiting",
      revision: 5,
      known: 4,
      catchUp: true,
      waits: false,
      taken: true,
    },
  ])("$case: taken $taken", ({ revision, known, catchUp, waits, taken }) => {
    const message = {
      type: "content",
      content: "<p>x</p>",
      revision,
      ...(catchUp ? { catchUp } : {}),
    };
    expect(takesContent(message, known, waits)).toBe(taken);
  });

  it.each([
    { case: "a fresh edit sets the same title again", catchUp: false, title: "Plans", kept: true },
    { case: "catch-up keeps the title typed here", catchUp: true, title: "Plans", kept: false },
    { case: "catch-up with another title takes it", catchUp: true, title: "Trips", kept: true },
  ])("$case", ({ catchUp, title, kept }) => {
    const message = {
      type: "content",
      title,
      content: "<p>x</p>",
      updated_at: "t",
      revision: 7,
      catchUp,
    };
    const expected = {
      content: "<p>x</p>",
      updated_at: "t",
      revision: 7,
      ...(kept ? { title } : {}),
    };
    expect(arrivedText(message, "Plans")).toEqual(expected);
  });

  it("takes only the members that are text or numbers", () => {
    expect(arrivedText({ type: "content", title: null, revision: "3", content: 4 }, "")).toEqual(
      {},
    );
  });
});
