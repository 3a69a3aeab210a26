import type { ParseOptions } from "@tiptap/pm/model";

/** White space in a note's HTML is the user's: tabs and runs of spaces are kept when parsing. */
export const NOTE_PARSE_OPTIONS: ParseOptions = { preserveWhitespace: "full" };
