// The plain text of a note's HTML, which the full-text index holds: tags become spaces, the
// character references a note can carry are decoded, and white space is collapsed.

const NAMED: Record<string, string> = {
  amp: "&",
  lt: "<",
  gt: ">",
  quot: '"',
  apos: "'",
  nbsp: " ",
};

function codePoint(value: number): string {
  // Surrogate halves are not characters; one alone would also make the text unstorable.
  const valid = value >= 1 && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff);
  return valid ? String.fromCodePoint(value) : " ";
}

export function plainText(html: string): string {
  return html
    .replace(/<[^>]*>/g, " ")
    .replace(/&(#[0-9]+|#x[0-9a-f]+|[a-z]+);/gi, (reference, body: string) => {
      if (body[0] !== "#") return NAMED[body.toLowerCase()] ?? reference;
      const hex = body[1] === "x" || body[1] === "X";
      return codePoint(hex ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10));
    })
    .replace(/\s+/g, " ")
    .trim();
}
