// Steps shared by the browser tests that write and select ink over a sheet.

import type { Page } from "playwright-core";
import { inkStroke } from "../../src/app/ink/testing.ts";
import type { InkStroke } from "../../src/data/store/ink-records.ts";

/** A stroke of another device on a note's page (page 1 unless `fields` says otherwise). */
export function stroke(id: string, points: number[][], fields: Partial<InkStroke> = {}): InkStroke {
  const tablet = { device_id: "tablet", origin: "tablet", seq: 1 };
  return inkStroke(points, { id, note_id: "note-1", width: 4, ...tablet, ...fields });
}

/** Waits two animation frames: the ink layer draws in the next one. */
export const frames = (page: Page) =>
  page.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(null)))),
  );

/** Presses a toolbar button the way the toolbars take it: on mouse-down. */
export async function press(page: Page, label: string) {
  await page.getByRole("button", { name: label, exact: true }).dispatchEvent("mousedown", {
    button: 0,
  });
  await frames(page);
}

/** Client coordinates of a point of the sheet. */
export type SheetPoint = (page: Page, x: number, y: number) => Promise<[number, number]>;

/** Drags the mouse through points of the sheet. */
export async function drag(page: Page, at: SheetPoint, points: [number, number][]) {
  const [first, ...rest] = points;
  await page.mouse.move(...(await at(page, ...first!)));
  await page.mouse.down();
  for (const p of rest) await page.mouse.move(...(await at(page, ...p)), { steps: 4 });
  await page.mouse.up();
  await frames(page);
}
