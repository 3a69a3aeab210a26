// The per-device autocorrect switch. The note editor and the text fields read the same key.

const AUTOCORRECT_KEY = "trovek-autocorrect";

/** "on" is on; anything else, or storage that cannot be read, is off. */
export function readAutocorrect(): boolean {
  try {
    return localStorage.getItem(AUTOCORRECT_KEY) === "on";
  } catch {
    return false;
  }
}

export function storeAutocorrect(on: boolean): void {
  try {
    localStorage.setItem(AUTOCORRECT_KEY, on ? "on" : "off");
  } catch (error) {
    console.warn("Could not keep the autocorrect choice:", error);
  }
}
