// The choices the toolbar offers, which are also the only values the document keeps.

export const DEFAULT_FONT_FAMILY = "Times New Roman";

export const FONT_FAMILIES = [
  DEFAULT_FONT_FAMILY,
  "Georgia",
  "Arial",
  "Helvetica",
  "Verdana",
  "Courier New",
] as const;

export const MENU_FONT_SIZES_PT = [8, 9, 10, 11, 12, 14, 18, 24] as const;
export const MIN_FONT_SIZE_PT = 1;
export const MAX_FONT_SIZE_PT = 200;

export const COLOURS = [
  { label: "Red", value: "#e5484d" },
  { label: "Orange", value: "#f76b15" },
  { label: "Yellow", value: "#d4a017" },
  { label: "Green", value: "#30a46c" },
  { label: "Blue", value: "#3e63dd" },
  { label: "Purple", value: "#8e4ec6" },
  { label: "Pink", value: "#d6409f" },
  { label: "Grey", value: "#8b8d98" },
] as const;

/** 1.7 is the sheet's own line height, so a block at 1.7 stores no value. */
export const DEFAULT_LINE_HEIGHT = 1.7;

export const LINE_SPACINGS = [
  { label: "Single", value: 1 },
  { label: "1.15", value: 1.15 },
  { label: "1.5", value: 1.5 },
  { label: "1.7", value: DEFAULT_LINE_HEIGHT },
  { label: "Double", value: 2 },
] as const;

export const MAX_LIST_INDENT = 8;
