// What the sign-out confirmation says about work that has not reached the account yet.

export interface Unsent {
  notes: number;
  spaces: number;
  /** Calendar events with changes waiting. */
  events: number;
  files: number;
}

export const NOTHING_UNSENT: Unsent = { notes: 0, spaces: 0, events: 0, files: 0 };

export interface SignOutWarning {
  text: string;
  detail: string;
}

function count(n: number, one: string, many: string): string {
  return n === 1 ? `1 ${one}` : `${n} ${many}`;
}

/** The warning, or null when everything is saved. */
export function signOutWarning(unsent: Unsent, inkSaved: boolean): SignOutWarning | null {
  const { notes, spaces, events, files } = unsent;
  if (notes <= 0 && spaces <= 0 && events <= 0 && files <= 0 && inkSaved) return null;

  const named: string[] = [];
  if (notes > 0) named.push(count(notes, "note", "notes"));
  if (spaces > 0) named.push(count(spaces, "Space", "Spaces"));
  if (events > 0) named.push(count(events, "calendar event", "calendar events"));
  const names = named.join(" and ");

  let first = "";
  if (names && !inkSaved) {
    first = `${names} and some of your ink haven't been saved to your account yet.`;
  } else if (!inkSaved) {
    first = "Some of your ink hasn't been saved to your account yet.";
  } else if (names) {
    const single = named.length === 1 && (notes === 1 || spaces === 1 || events === 1);
    first = `${names} ${single ? "has" : "have"} changes that haven't been saved to your account yet.`;
  }
  const filesSentence =
    files > 0
      ? files === 1
        ? "1 file hasn't been uploaded yet."
        : `${files} files haven't been uploaded yet.`
      : "";

  return {
    text: [first, filesSentence].filter((sentence) => sentence !== "").join(" "),
    detail:
      notes > 0 || spaces > 0 || events > 0 || files > 0
        ? "Signing out now loses them."
        : "Signing out now loses it.",
  };
}
