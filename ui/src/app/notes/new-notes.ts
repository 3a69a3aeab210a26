// Notes just created on this page: their tab opens with the title field focused, once.

const created = new Set<string>();

export function markCreated(noteId: string): void {
  created.add(noteId);
}

/** Whether the note was just created here; answers true only once. */
export function takeCreated(noteId: string): boolean {
  return created.delete(noteId);
}
