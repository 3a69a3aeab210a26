// What the settings search can find: every row of the dialog, by section, with the words
// people type when they look for it.

import { THEMES } from "../../lib/theme/index.ts";

export type SectionId = "account" | "general" | "connections";

export const SECTIONS: readonly { id: SectionId; label: string }[] = [
  { id: "account", label: "Account" },
  { id: "general", label: "General" },
  { id: "connections", label: "Connections" },
];

export interface SettingRow {
  section: SectionId;
  /** The `data-setting` of the element the row opens. */
  id: string;
  label: string;
  hint: string;
  keywords: string;
  desktopOnly?: boolean;
}

export interface Integration {
  id: string;
  label: string;
}

export const INTEGRATIONS: readonly Integration[] = [{ id: "gdrive", label: "Google Drive" }];

export const PILL_ROW_LABEL = '"Back to Trovek" button';

/** "A, B or C". */
export function spokenList(words: readonly string[]): string {
  if (words.length < 2) return words.join("");
  return `${words.slice(0, -1).join(", ")} or ${words[words.length - 1]}`;
}

export const SETTING_ROWS: readonly SettingRow[] = [
  {
    section: "account",
    id: "signedin",
    label: "Sign out",
    hint: "Ends the session on this device only",
    keywords: "log out logout signout switch account session",
  },
  {
    section: "account",
    id: "signedin",
    label: "Signed in as",
    hint: "The Google account this app is using",
    keywords: "email profile user who google",
  },
  {
    section: "general",
    id: "version",
    label: "Version",
    hint: "Which build of Trovek this is",
    keywords: "about build release number update",
  },
  {
    section: "general",
    id: "feedback",
    label: "Feedback",
    hint: "Report a problem or suggest an idea",
    keywords: "bug report issue problem idea suggestion contact support help send",
  },
  {
    section: "general",
    id: "guide",
    label: "Trovek Guide",
    hint: "The first-run guide, reopened",
    keywords: "tour onboarding walkthrough help intro getting started tips welcome",
  },
  {
    section: "general",
    id: "pill",
    label: PILL_ROW_LABEL,
    hint: "The floating pill shown when another app is focused",
    keywords: "pill floating desktop overlay window return switch back",
    desktopOnly: true,
  },
  {
    section: "general",
    id: "theme",
    label: "Theme",
    hint: spokenList(THEMES.map((theme) => theme.label)),
    keywords: "appearance dark light mode colour color palette",
  },
  {
    section: "general",
    id: "autocorrect",
    label: "Autocorrect",
    hint: "Spell check and auto-capitalisation in text fields",
    keywords: "spelling spellcheck capitalisation capitalization typing correction",
  },
  {
    section: "connections",
    id: "chrome",
    label: "Trovek for Chrome",
    hint: "The browser extension that saves tabs into a Space",
    keywords: "chrome extension browser plugin install tabs shortcuts",
  },
  ...INTEGRATIONS.map(({ id, label }): SettingRow => ({
    section: "connections",
    id,
    label,
    hint: `Connect or disconnect your ${label} account`,
    keywords: `${id} oauth connect disconnect account integration link`,
  })),
];

const MAX_RESULTS = 8;

const sectionLabel = (id: SectionId) => SECTIONS.find((section) => section.id === id)?.label ?? "";

function score(row: SettingRow, query: string): number | null {
  const label = row.label.toLowerCase();
  if (label.startsWith(query)) return 0;
  if (label.includes(query)) return 1;
  if (row.hint.toLowerCase().includes(query)) return 2;
  if (row.keywords.toLowerCase().includes(query)) return 3;
  if (sectionLabel(row.section).toLowerCase().includes(query)) return 4;
  return null;
}

/** The rows this page offers: desktop-only rows only inside the desktop app. */
export function rowsFor(desktop: boolean): SettingRow[] {
  return SETTING_ROWS.filter((row) => desktop || !row.desktopOnly);
}

/** The best rows for a query, best first; null for an empty query (the sections show instead). */
export function searchSettings(rows: readonly SettingRow[], query: string): SettingRow[] | null {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return null;
  return rows
    .map((row, order) => ({ row, order, score: score(row, wanted) }))
    .filter((hit): hit is { row: SettingRow; order: number; score: number } => hit.score !== null)
    .sort((a, b) => a.score - b.score || a.order - b.order)
    .slice(0, MAX_RESULTS)
    .map((hit) => hit.row);
}
