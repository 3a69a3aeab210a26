// What a search term matches in one text block's text.

import { RE2JS } from "re2js";

export interface SearchOptions {
  caseSensitive: boolean;
  useRegex: boolean;
  wholeWord: boolean;
}

/** [start, end) in UTF-16 units of the searched text. */
export type Match = [number, number];

// A word character on either side of a match makes it part of a longer word.
const WORD_CHAR = "[\\p{L}\\p{M}\\p{N}\\p{Pc}]";

const escapeLiteral = (term: string) => term.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** A matcher for `term`, or null when the term gives no results (empty, or not a pattern). */
export function matcherFor(
  term: string,
  options: SearchOptions,
): ((text: string) => Match[]) | null {
  if (term === "") return null;
  if (options.useRegex) {
    let pattern: RE2JS;
    try {
      pattern = RE2JS.compile(term, options.caseSensitive ? 0 : RE2JS.CASE_INSENSITIVE);
    } catch {
      return null;
    }
    return (text) => {
      const found: Match[] = [];
      const matcher = pattern.matcher(text);
      while (matcher.find()) found.push([matcher.start(), matcher.end()]);
      return found;
    };
  }
  const literal = escapeLiteral(term);
  const source = options.wholeWord ? `(?<!${WORD_CHAR})${literal}(?!${WORD_CHAR})` : literal;
  const pattern = new RegExp(source, options.caseSensitive ? "gu" : "giu");
  return (text) => [...text.matchAll(pattern)].map((m) => [m.index, m.index + m[0].length]);
}

/** The find bar says "Bad pattern" for a term this platform's own regular expressions refuse. */
export function isPlatformPattern(term: string): boolean {
  try {
    new RegExp(term, "u");
    return true;
  } catch {
    return false;
  }
}
