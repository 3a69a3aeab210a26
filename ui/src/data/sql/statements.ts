// Cuts a query into statements the way SQLite's own tokenizer does, so the Node bridge can
// prepare, bind and run them one at a time as the host does. A semicolon ends a statement
// unless it sits in a literal, a quoted name or a comment, or inside the body of a
// CREATE TRIGGER, which only `END;` closes (the states of sqlite3_complete).

export interface StatementText {
  /** The statement with its closing semicolon, if it had one. */
  text: string;
  /** Everything after it. */
  rest: string;
  /** How many values the statement takes (SQLite's highest parameter number). */
  parameters: number;
  /** Whether it uses `?NNN`, `:name`, `@name` or `$name` parameters. */
  numbered: boolean;
}

type Token = "semi" | "space" | "other" | "explain" | "create" | "temp" | "trigger" | "end";

const KEYWORDS: Record<string, Token> = {
  EXPLAIN: "explain",
  CREATE: "create",
  TEMP: "temp",
  TEMPORARY: "temp",
  TRIGGER: "trigger",
  END: "end",
};

// States: 0 nothing yet, 1 just ended, 2 normal, 3 EXPLAIN, 4 CREATE, 5 in a trigger,
// 6 a semicolon in a trigger, 7 END after it.
const NEXT: Record<Token, readonly number[]> = {
  semi: [1, 1, 1, 1, 1, 6, 6, 1],
  space: [0, 1, 2, 3, 4, 5, 6, 7],
  other: [2, 2, 2, 3, 2, 5, 5, 5],
  explain: [3, 3, 2, 2, 2, 5, 5, 5],
  create: [4, 4, 2, 4, 2, 5, 5, 5],
  temp: [2, 2, 2, 2, 4, 5, 5, 5],
  trigger: [2, 2, 2, 2, 5, 5, 5, 5],
  end: [2, 2, 2, 2, 2, 5, 7, 5],
};

const WORD = /[\p{L}\p{N}_$\u0080-\uffff]/u;

function closing(sql: string, from: number, quote: string): number {
  for (let i = from + 1; i < sql.length; i++) {
    if (sql[i] !== quote) continue;
    if (quote !== "]" && sql[i + 1] === quote) {
      i++;
      continue;
    }
    return i + 1;
  }
  return sql.length;
}

/** One token at `i`: its kind and where it ends. */
function tokenAt(sql: string, i: number): [Token, number] {
  const c = sql[i] as string;
  if (/\s/.test(c)) {
    let j = i + 1;
    while (j < sql.length && /\s/.test(sql[j] as string)) j++;
    return ["space", j];
  }
  if (c === "-" && sql[i + 1] === "-") {
    const end = sql.indexOf("\n", i);
    return ["space", end < 0 ? sql.length : end + 1];
  }
  if (c === "/" && sql[i + 1] === "*") {
    const end = sql.indexOf("*/", i + 2);
    return ["space", end < 0 ? sql.length : end + 2];
  }
  if (c === ";") return ["semi", i + 1];
  if (c === "'" || c === '"' || c === "`") return ["other", closing(sql, i, c)];
  if (c === "[") return ["other", closing(sql, i, "]")];
  if (WORD.test(c)) {
    let j = i + 1;
    while (j < sql.length && WORD.test(sql[j] as string)) j++;
    return [KEYWORDS[sql.slice(i, j).toUpperCase()] ?? "other", j];
  }
  return ["other", i + 1];
}

/** The first statement of `sql`, or null when only white space, comments and `;` remain. */
export function nextStatement(sql: string): StatementText | null {
  let i = 0;
  let start = -1;
  let state = 0;
  let parameters = 0;
  let numbered = false;
  const names = new Set<string>();
  while (i < sql.length) {
    const [token, end] = tokenAt(sql, i);
    if (start < 0 && token !== "space" && token !== "semi") start = i;
    if (start >= 0) {
      const c = sql[i];
      if (token === "other" && (c === "?" || c === ":" || c === "@" || c === "$")) {
        let j = i + 1;
        while (j < sql.length && WORD.test(sql[j] as string)) j++;
        const tail = sql.slice(i + 1, j);
        if (c === "?" && tail === "") parameters++;
        else if (c === "?" && /^\d+$/.test(tail)) {
          numbered = true;
          parameters = Math.max(parameters, Number(tail));
        } else if (c !== "?" && tail !== "") {
          numbered = true;
          if (!names.has(c + tail)) {
            names.add(c + tail);
            parameters++;
          }
        }
        i = Math.max(end, j);
        state = NEXT.other[state] as number;
        continue;
      }
      state = NEXT[token][state] as number;
      if (token === "semi" && state === 1) {
        return { text: sql.slice(start, end), rest: sql.slice(end), parameters, numbered };
      }
    }
    i = end;
  }
  if (start < 0) return null;
  return { text: sql.slice(start), rest: "", parameters, numbered };
}
