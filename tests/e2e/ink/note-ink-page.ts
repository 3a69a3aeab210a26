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

  /** Writes one stroke through the points with the pointer held down, as a hand would. */
  async draw(points: SheetPoint[]) {
    const at = await this.toViewport(points);
    const move = (p: { x: number; y: number }) => ({
      type: "pointerMove",
      origin: "viewport",
      x: Math.round(p.x),
      y: Math.round(p.y),
      duration: 30,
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

  /**
   * For each sheet point, whether the ink layer's canvases hold paint within 2 screen pixels of
   * it: the band under the point is read back at the matching backing pixels.
   */
  painted(points: SheetPoint[]): Promise<boolean[]> {
    return this.session.run(
      `const layer = document.querySelector(".note-desk [data-testid=ink-layer]");
       if (!layer || layer.hidden) return args[0].map(() => false);
       const box = layer.getBoundingClientRect();
       const scale = box.width / 816;
       const bands = [...layer.querySelectorAll("canvas.ink-band")];
       return args[0].map(([x, y]) => {
         const cx = box.left + x * scale;
         const cy = box.top + y * scale;
         for (const band of bands) {
           const r = band.getBoundingClientRect();
           if (cx < r.left || cx >= r.right || cy < r.top || cy >= r.bottom) continue;
           const per = band.width / r.width;
           const reach = Math.ceil(2 * per);
           const px = Math.round((cx - r.left) * per) - reach;
           const py = Math.round((cy - r.top) * per) - reach;
           const data = band.getContext("2d").getImageData(px, py, 2 * reach + 1, 2 * reach + 1).data;
           for (let i = 3; i < data.length; i += 4) if (data[i] > 0) return true;
           return false;
         }
         return false;
       });`,
      points,
    );
  }

  /** Waits until every point is painted and every one of `clear` is not. */
  async waitForInk(what: string, points: SheetPoint[], clear: SheetPoint[] = [], ms = 20_000) {
    let last: boolean[] = [];
    try {
      await waitFor(
        what,
        async () => {
          last = await this.painted([...points, ...clear]);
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
