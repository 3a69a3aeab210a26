// What the web UI does with the live socket's global events: catches up on every connection,
// takes note events of other pages into the copy and the open note lists, hands Space and
// material events to their queues, and tells the calendar, the updater and the list views.

import type { ServiceRecord } from "../api/client.ts";
import { Value, type Observable } from "../../lib/observable.ts";
import { deliver, type LiveMessage } from "./socket.ts";

/** The note side: NoteQueue fits. */
export interface LiveNotes {
  /** Whether unsent text or a conflict holds the note back on this device. */
  holds(noteId: string): boolean;
  saveNotes(notes: readonly ServiceRecord[]): Promise<unknown>;
  patchNote(noteId: string, fields: ServiceRecord): Promise<unknown>;
  deleteNotes(ids: readonly string[]): Promise<unknown>;
}

/** The Space source: stores the record and tells the Space views unless the origin is ours. */
export interface LiveSpaces {
  takeSpaceEvent(event: LiveMessage): unknown;
  /** A Space deleted; null when the event names none. */
  takeGone(spaceId: string | null, origin: string | null): unknown;
}

/** The material queue: folder, document and annotation events, whatever their origin. */
export interface LiveMaterials {
  takeLivePush(event: LiveMessage): unknown;
}

export interface LiveEventTargets {
  /** This page's origin id. */
  origin: string;
  /** Sends what waits and pulls the change feed: the account sync's catch-up. */
  catchUp(): Promise<void> | void;
  notes: LiveNotes;
  spaces: LiveSpaces;
  materials: LiveMaterials;
}

/** A note of a Space changed on another page; lists apply it to what they show. */
export type NoteListChange =
  | { event: "created"; spaceId: string; note: ServiceRecord }
  | { event: "updated"; spaceId: string; id: string; fields: ServiceRecord }
  | { event: "deleted"; spaceId: string; id: string };

export type NoteListListener = (change: NoteListChange) => void;

/** Fields that a note held back on this device keeps as its own. */
const HELD_TEXT = ["title", "content", "revision", "updated_at"];

const MATERIAL_TYPES = new Set(["folder", "document", "annotation"]);

function isRecord(value: unknown): value is ServiceRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The list change a note event asks for, after the held-note rules; null when nothing is left. */
export function noteChange(
  event: LiveMessage,
  holds: (noteId: string) => boolean,
): NoteListChange | null {
  const spaceId = event.space_id;
  if (typeof spaceId !== "string") return null;
  switch (event.event) {
    case "created": {
      const note = event.note;
      if (!isRecord(note) || typeof note.id !== "string") return null;
      return { event: "created", spaceId, note };
    }
    case "updated": {
      if (typeof event.id !== "string" || !isRecord(event.fields)) return null;
      let fields = event.fields;
      if (holds(event.id)) {
        fields = Object.fromEntries(
          Object.entries(fields).filter(([name]) => !HELD_TEXT.includes(name)),
        );
        if (Object.keys(fields).length === 0) return null;
      }
      return { event: "updated", spaceId, id: event.id, fields };
    }
    case "deleted": {
      // Held text re-creates the note when it is sent.
      if (typeof event.id !== "string" || holds(event.id)) return null;
      return { event: "deleted", spaceId, id: event.id };
    }
    default:
      return null;
  }
}

/** Whether the live socket reaches the service: `connecting` until its first try ends. */
export type LiveConnectionState = "connecting" | "connected" | "disconnected";

export class LiveEvents {
  readonly #targets: LiveEventTargets;
  readonly #noteLists = new Map<string, Set<NoteListListener>>();
  readonly #latest = new Value<string | null>(null);
  readonly #calendarChanged = new Value(0);
  readonly #reconnected = new Value(0);
  readonly #connection = new Value<LiveConnectionState>("connecting");
  #seenConnection = false;
  /** Note events are applied one after the other, in the order they came. */
  #notes: Promise<void> = Promise.resolve();

  constructor(targets: LiveEventTargets) {
    this.#targets = targets;
  }

  /** The newest released version the service announced, for the updater. */
  get latest(): Observable<string | null> {
    return this.#latest;
  }

  /** Counts calendar changes made on other pages; the calendar reloads when it moves. */
  get calendarChanged(): Observable<number> {
    return this.#calendarChanged;
  }

  /** Counts connections after the first; views that keep lists reload when it moves. */
  get reconnected(): Observable<number> {
    return this.#reconnected;
  }

  /** Whether the socket reaches the service now: the workspace shows when it does not. */
  get connection(): Observable<LiveConnectionState> {
    return this.#connection;
  }

  /** Hears note changes of one Space made elsewhere, once the copy has them. */
  watchNotes(spaceId: string, listener: NoteListListener): () => void {
    let listeners = this.#noteLists.get(spaceId);
    if (!listeners) {
      listeners = new Set();
      this.#noteLists.set(spaceId, listeners);
    }
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
      if (listeners.size === 0 && this.#noteLists.get(spaceId) === listeners) {
        this.#noteLists.delete(spaceId);
      }
    };
  }

  /** Settles once the note events taken so far are applied. */
  settled(): Promise<void> {
    return this.#notes;
  }

  /** The hub's global listener. */
  readonly take = (message: LiveMessage): void => {
    const { origin, spaces, materials } = this.#targets;
    const ours = message.origin === origin;
    switch (message.type) {
      case "connected":
        this.#connection.set("connected");
        if (this.#seenConnection) this.#reconnected.set(this.#reconnected.get() + 1);
        void this.#targets.catchUp();
        this.#seenConnection = true;
        return;
      case "disconnected":
        // A disconnection makes the next connection a reconnection.
        this.#seenConnection = true;
        this.#connection.set("disconnected");
        return;
      case "note":
        if (!ours) this.#takeNote(message);
        return;
      case "space":
        void spaces.takeSpaceEvent(message);
        return;
      case "gone":
        // A note's `gone` belongs to its channel; one naming nothing concerns every Space.
        if (message.note === undefined) {
          const space = typeof message.space === "string" ? message.space : null;
          void spaces.takeGone(space, typeof message.origin === "string" ? message.origin : null);
        }
        return;
      case "calendar":
        if (!ours) this.#calendarChanged.set(this.#calendarChanged.get() + 1);
        return;
      case "latest":
        if (typeof message.version === "string") this.#latest.set(message.version);
        return;
      default:
        if (MATERIAL_TYPES.has(message.type)) void materials.takeLivePush(message);
    }
  };

  #takeNote(event: LiveMessage): void {
    const { notes } = this.#targets;
    this.#notes = this.#notes
      .then(async () => {
        const change = noteChange(event, (id) => notes.holds(id));
        if (!change) return;
        try {
          if (change.event === "created") await notes.saveNotes([change.note]);
          else if (change.event === "deleted") await notes.deleteNotes([change.id]);
          else await notes.patchNote(change.id, change.fields);
        } finally {
          deliver(this.#noteLists.get(change.spaceId) ?? [], change);
        }
      })
      .catch((error: unknown) => {
        queueMicrotask(() => {
          throw error;
        });
      });
  }
}
