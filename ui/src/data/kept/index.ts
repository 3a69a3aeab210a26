// Files the UI keeps on this device outside the local store (upload bytes, cached documents,
// thumbnails), in the host's folder for the configured service. Only the desktop host has
// them: in a plain browser `keptFiles()` is null.

import { inDesktopHost, invoke, invokeBytes, invokeRaw } from "../../lib/host.ts";
import { API_BASE } from "../config.ts";
import { apiHostSlug } from "../store/index.ts";

export type KeptBytes = Uint8Array<ArrayBuffer> | Blob;

export class KeptFiles {
  readonly dir: string;

  constructor(dir: string) {
    this.dir = dir;
  }

  /** The file's bytes, or null when it is not there or cannot be read. */
  async read(name: string): Promise<Uint8Array | null> {
    try {
      return await invokeBytes("kept_read", { dir: this.dir, name });
    } catch (error) {
      if (error !== "missing") console.warn(`Kept file ${name} unreadable:`, error);
      return null;
    }
  }

  /** Keeps the bytes under the name, replacing any earlier file; rejects on failure. */
  async keep(name: string, bytes: KeptBytes): Promise<void> {
    await invokeRaw("kept_write", bytes, {
      "Content-Type": "application/octet-stream",
      "x-dir": this.dir,
      "x-name": name,
    });
  }

  /** Like `keep`, for callers that can do without the copy. */
  async write(name: string, bytes: KeptBytes): Promise<void> {
    try {
      await this.keep(name, bytes);
    } catch (error) {
      console.warn(`Could not keep ${name}:`, error);
    }
  }

  async remove(names: readonly string[]): Promise<void> {
    if (names.length === 0) return;
    try {
      await invoke("kept_remove", { dir: this.dir, names });
    } catch (error) {
      console.warn("Could not remove kept files:", error);
    }
  }

  async clear(): Promise<void> {
    try {
      await invoke("kept_clear", { dir: this.dir });
    } catch (error) {
      console.warn("Could not clear kept files:", error);
    }
  }
}

let kept: KeptFiles | undefined;

/** The kept files of the configured service; null outside the desktop host. */
export function keptFiles(): KeptFiles | null {
  if (!inDesktopHost()) return null;
  kept ??= new KeptFiles(apiHostSlug(API_BASE));
  return kept;
}
