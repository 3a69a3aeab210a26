// unhex(X) and unhex(X, Y) as SQLite 3.41 defines them, for a connection whose SQLite lacks
// the function (the host registers the same behaviour on the system's older SQLite): X decoded
// from hexadecimal; characters of Y between the pairs are skipped; a stray character, an odd
// digit or a pair split by a skipped character gives NULL, as does a NULL argument.

const HEX = /^[0-9a-fA-F]$/;

export function unhex(input: string | null, ignore: string | null = ""): Uint8Array | null {
  if (input === null || ignore === null) return null;
  const skipped = new Set(ignore);
  const bytes: number[] = [];
  const characters = [...input];
  for (let i = 0; i < characters.length;) {
    const c = characters[i] as string;
    if (HEX.test(c)) {
      const low = characters[i + 1];
      if (low === undefined || !HEX.test(low)) return null;
      bytes.push(parseInt(c + low, 16));
      i += 2;
    } else if (skipped.has(c)) {
      i += 1;
    } else {
      return null;
    }
  }
  return Uint8Array.from(bytes);
}
