// What the ink tests do in the app's page, through WebDriver: notes opened from the Notes tab,
// the pen taken from the note's toolbar, strokes drawn with real pointer moves, and the ink
// layer's canvases read back.
import type { Desktop } from "../harness/desktop.ts";
import { waitFor } from "../harness/processes.ts";

/** A point of a note's sheet, in page pixels at zoom 1 (page 1 starts at y 0). */
export type SheetPoint = [number, number];

export class NoteInk {
  constructor(readonly app: Desktop) {}

  private get session() {
    return this.app.session;
  }

  /** A new note from the Notes tab's Add menu; answers its id once its tab shows. */
  async newNote(): Promise<string> {
    await this.app.click(".tab[data-tab=notes]");
    await this.app.click(".notes-add");
    await waitFor("the Add menu", () =>
      this.session.run<boolean>(
        `const item = [...document.querySelectorAll("[role=menuitem]")]
           .find((el) => el.textContent.trim() === "New Note");
         item?.click();
         return !!item;`,
      ),
    );
    const tab = await waitFor("the new note's tab", () =>
      this.session.run<string | null>(
        `return document.querySelector('.tab[data-tab^="note:"]')?.getAttribute("data-tab") ?? null;`,
      ),
    );
    await this.sheetShown();
    return tab.slice("note:".length);
  }

  /** Opens the note: its tab when the Space has one, else its card in the Notes tab. */
  async openNote(id: string) {
    const tab = `.tab[data-tab="note:${id}"]`;
    await waitFor("the Space's tabs", () => this.session.exists(".tab-bar"));
    if (await this.session.exists(tab)) {
      await this.app.click(tab);
    } else {
      await this.app.click(".tab[data-tab=notes]");
      await this.app.click(`.notes-note[data-note="${id}"]`);
    }
    await this.sheetShown();
  }

  private async sheetShown() {
    await waitFor("the note's sheet", () => this.session.exists(".note-desk .ProseMirror"));
  }

  /** Takes a tool from the note's toolbar (the buttons act on mouse-down). */
  async chooseTool(label: "Pen" | "Highlighter" | "Eraser") {
    await this.app.click(`.ink-tools button[aria-label="${label}"]`);
    await waitFor(`the ${label} in hand`, () =>
      this.session.exists(`.ink-tools button[aria-label="${label}"][aria-pressed=true]`),
    );
  }

  /** Where sheet points are in the window, through the ink layer's box as laid out. */
  private toViewport(points: SheetPoint[]): Promise<{ x: number; y: number }[]> {
    return this.session.run(
      `const box = document.querySelector(".note-desk [data-testid=ink-layer]").getBoundingClientRect();
       const scale = box.width / 816;
       return args[0].map(([x, y]) => ({ x: box.left + x * scale, y: box.top + y * scale }));`,
      points,
    );
  }

  /** Writes one stroke through the points with the pointer held down, as a hand would, one
   * move every `moveMs`. */
  async draw(points: SheetPoint[], moveMs = 30) {
    const at = await this.toViewport(points);
    const move = (p: { x: number; y: number }) => ({
      type: "pointerMove",
      origin: "viewport",
      x: Math.round(p.x),
      y: Math.round(p.y),
      duration: moveMs,
    });
    await this.session.perform([
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          move(at[0]!),
          { type: "pointerDown", button: 0 },
          ...at.slice(1).map(move),
          { type: "pointerUp", button: 0 },
        ],
      },
    ]);
  }

  /** For each sheet point, whether the note's ink layer holds paint there. */
  painted(points: SheetPoint[]): Promise<boolean[]> {
    return this.paintedIn(".note-desk [data-testid=ink-layer]", "canvas.ink-band", points);
  }

  /** For each sheet point, whether the miniature on the note's card in the Notes tab shows ink there. */
  miniaturePainted(noteId: string, points: SheetPoint[]): Promise<boolean[]> {
    const canvas = `.notes-note[data-note="${noteId}"] canvas.ink-miniature`;
    return this.paintedIn(canvas, canvas, points);
  }

  /**
   * For each sheet point, whether a canvas matching `canvases` holds paint within 2 screen
   * pixels of it, the sheet being drawn at the box of `sheet` (816 page pixels wide): the
   * canvas under the point is read back at the matching backing pixels.
   */
  private paintedIn(sheet: string, canvases: string, points: SheetPoint[]): Promise<boolean[]> {
    return this.session.run(
      `const box = document.querySelector(args[0]);
       if (!box || box.hidden) return args[2].map(() => false);
       const rect = box.getBoundingClientRect();
       const scale = rect.width / 816;
       const found = [...document.querySelectorAll(args[1])];
       return args[2].map(([x, y]) => {
         const cx = rect.left + x * scale;
         const cy = rect.top + y * scale;
         for (const canvas of found) {
           const r = canvas.getBoundingClientRect();
           if (cx < r.left || cx >= r.right || cy < r.top || cy >= r.bottom) continue;
           const per = canvas.width / r.width;
           const reach = Math.ceil(2 * per);
           const px = Math.round((cx - r.left) * per) - reach;
           const py = Math.round((cy - r.top) * per) - reach;
           const data = canvas.getContext("2d").getImageData(px, py, 2 * reach + 1, 2 * reach + 1).data;
           for (let i = 3; i < data.length; i += 4) if (data[i] > 0) return true;
           return false;
         }
         return false;
       });`,
      sheet,
      canvases,
      points,
    );
  }

  /** Waits until every point is painted on the note's sheet and every one of `clear` is not. */
  waitForInk(what: string, points: SheetPoint[], clear: SheetPoint[] = [], ms = 20_000) {
    return this.waitForPaint(what, (all) => this.painted(all), points, clear, ms);
  }

  /** The same on the note's miniature in the Notes tab. */
  waitForMiniature(what: string, noteId: string, points: SheetPoint[], clear: SheetPoint[] = []) {
    return this.waitForPaint(what, (all) => this.miniaturePainted(noteId, all), points, clear);
  }

  private async waitForPaint(
    what: string,
    read: (points: SheetPoint[]) => Promise<boolean[]>,
    points: SheetPoint[],
    clear: SheetPoint[],
    ms = 20_000,
  ) {
    let last: boolean[] = [];
    try {
      await waitFor(
        what,
        async () => {
          last = await read([...points, ...clear]);
          return (
            last.slice(0, points.length).every(Boolean) && !last.slice(points.length).some(Boolean)
          );
        },
        ms,
      );
    } catch (error) {
      throw new Error(`${(error as Error).message} (painted: ${JSON.stringify(last)})`);
    }
  }
}
