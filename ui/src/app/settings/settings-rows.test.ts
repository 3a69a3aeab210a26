import { describe, expect, it } from "vitest";
import {
  SETTING_ROWS,
  rowsFor,
  searchSettings,
  spokenList,
  type SettingRow,
} from "./settings-rows.ts";

const key = (row: SettingRow) => `${row.id}:${row.label}`;

describe("settings search", () => {
  const desktop = rowsFor(true);
  const browser = rowsFor(false);

  // Every word a row lists finds that row, in the desktop app and (unless desktop only) in a browser.
  const everyKeyword = SETTING_ROWS.flatMap((row) =>
    row.keywords.split(" ").map((word) => [word, row.label, row] as const),
  );
  it.each(everyKeyword)("%s finds %s", (word, _label, row) => {
    expect(searchSettings(desktop, word)?.map(key)).toContain(key(row));
    const inBrowser = searchSettings(browser, word)?.map(key) ?? [];
    if (row.desktopOnly) expect(inBrowser).not.toContain(key(row));
    else expect(inBrowser).toContain(key(row));
  });

  it.each([
    // query, where, expected ids in order
    ["spell", desktop, ["autocorrect"]],
    ["  THEME ", desktop, ["theme"]],
    ["pill", desktop, ["pill"]],
    ["pill", browser, []],
    ["drive", desktop, ["gdrive"]],
    ["zzz", desktop, []],
  ] as const)("%j in %#", (query, rows, ids) => {
    expect(searchSettings(rows, query)?.map((row) => row.id)).toEqual(ids);
  });

  it("an empty query shows the sections instead of results", () => {
    expect(searchSettings(desktop, "")).toBeNull();
    expect(searchSettings(desktop, "   ")).toBeNull();
  });

  it("ranks label starts, then label, hint, keywords and section matches", () => {
    // "sign": label start (Sign out), label contains (Signed in as starts too), keyword rows.
    expect(searchSettings(desktop, "sign")?.map((row) => row.label)).toEqual([
      "Sign out",
      "Signed in as",
    ]);
    // "spell" is only in Autocorrect's hint and keywords: the hint wins.
    expect(searchSettings(desktop, "spell")?.[0]?.label).toBe("Autocorrect");
    // "connect": the hints of integrations, then the Connections section's other rows.
    expect(searchSettings(desktop, "connect")?.map((row) => row.id)).toEqual(["gdrive", "chrome"]);
  });

  it("general lists the General rows in table order, at most eight", () => {
    const found = searchSettings(desktop, "general") ?? [];
    expect(found.map((row) => row.id)).toEqual([
      "version",
      "feedback",
      "guide",
      "pill",
      "theme",
      "autocorrect",
    ]);
    expect(searchSettings(browser, "general")?.map((row) => row.id)).not.toContain("pill");
    // A query every row matches is cut to eight, best first.
    const all = searchSettings(desktop, "e") ?? [];
    expect(all).toHaveLength(8);
  });

  it("the theme hint names the themes", () => {
    expect(SETTING_ROWS.find((row) => row.id === "theme")?.hint).toBe("Midnight, Royal or Sakura");
    expect(spokenList(["A"])).toBe("A");
    expect(spokenList(["A", "B"])).toBe("A or B");
  });
});
