// Turns what the user typed into an FTS5 match expression: every word or quoted phrase is a
// prefix phrase, "or" joins neighbours as alternatives, a leading "-" excludes. The input can
// never reach FTS5's own syntax: every term is quoted.

interface Term {
  text: string;
  negated: boolean;
  alternative: boolean;
}

function* scan(query: string): Generator<{ text: string; negated: boolean; bare: boolean }> {
  let i = 0;
  while (i < query.length) {
    if (/\s/.test(query[i] as string)) {
      i++;
      continue;
    }
    const dashed = query[i] === "-" && query[i + 1] === '"';
    if (query[i] === '"' || dashed) {
      const open = dashed ? i + 1 : i;
      const close = query.indexOf('"', open + 1);
      const end = close < 0 ? query.length : close;
      yield { text: query.slice(open + 1, end), negated: dashed, bare: false };
      i = close < 0 ? query.length : close + 1;
      continue;
    }
    let j = i;
    while (j < query.length && !/\s/.test(query[j] as string)) j++;
    yield { text: query.slice(i, j), negated: false, bare: true };
    i = j;
  }
}

const MEANINGFUL = /[\p{L}\p{N}]/u;

function prefixPhrase(text: string): string {
  return `"${text.replaceAll('"', '""')}"*`;
}

/** The match expression, or null when the query asks for nothing (no term to look for). */
export function compileSearch(query: string): string | null {
  const terms: Term[] = [];
  let alternative = false;
  for (const found of scan(query)) {
    let { text, negated } = found;
    if (found.bare && text.toLowerCase() === "or") {
      const previous = terms.at(-1);
      alternative = previous !== undefined && !previous.negated;
      continue;
    }
    if (found.bare && text.startsWith("-")) {
      negated = true;
      text = text.slice(1);
    }
    if (!MEANINGFUL.test(text)) continue;
    terms.push({ text, negated, alternative });
    alternative = false;
  }

  const groups: { negated: boolean; alternatives: string[] }[] = [];
  for (const term of terms) {
    const last = groups.at(-1);
    if (term.alternative && !term.negated && last) last.alternatives.push(prefixPhrase(term.text));
    else groups.push({ negated: term.negated, alternatives: [prefixPhrase(term.text)] });
  }

  const positive = groups
    .filter((g) => !g.negated)
    .map((g) =>
      g.alternatives.length > 1 ? `(${g.alternatives.join(" OR ")})` : g.alternatives[0],
    );
  if (positive.length === 0) return null;
  const negative = groups.filter((g) => g.negated).map((g) => ` NOT ${g.alternatives[0]}`);
  const joined = positive.join(" AND ");
  return negative.length > 0 ? `(${joined})${negative.join("")}` : joined;
}
