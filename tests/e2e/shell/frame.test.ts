// The main window has no frame from the window manager; the app gives it what one would:
// resizing from every edge and corner, and a double click on the top strip to maximise.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchDesktop, type Desktop } from "../harness/desktop.ts";
import { waitFor } from "../harness/processes.ts";
import { click, dragPointer, isMaximized, type WindowInfo } from "../harness/x11.ts";

type Box = Pick<WindowInfo, "x" | "y" | "width" | "height">;
const box = ({ x, y, width, height }: WindowInfo): Box => ({ x, y, width, height });

describe("the main window's frame", () => {
  let app: Desktop;
  const main = async () => (await app.window("main"))!;
  // Waits for the window manager to settle the window, then compares, so a miss shows both boxes.
  const settlesAt = async (what: string, want: Box) => {
    const same = async () => JSON.stringify(box(await main())) === JSON.stringify(want);
    await waitFor(what, same).catch(() => undefined);
    expect(box(await main())).toEqual(want);
  };

  beforeAll(async () => {
    app = await launchDesktop();
  });
  afterAll(async () => {
    await app?.stop();
  });

  // Where on the window each grip is pressed: 0 the left or top side, 1 the right or bottom,
  // 0.5 the middle.
  const grips: { grip: string; fx: number; fy: number }[] = [
    { grip: "left edge", fx: 0, fy: 0.5 },
    { grip: "right edge", fx: 1, fy: 0.5 },
    { grip: "top edge", fx: 0.5, fy: 0 },
    { grip: "bottom edge", fx: 0.5, fy: 1 },
    { grip: "top-left corner", fx: 0, fy: 0 },
    { grip: "top-right corner", fx: 1, fy: 0 },
    { grip: "bottom-left corner", fx: 0, fy: 1 },
    { grip: "bottom-right corner", fx: 1, fy: 1 },
  ];
  const STEP = 80;
  // 2 px inside the side, where the pointer would find it.
  const along = (start: number, size: number, f: number) =>
    f === 0 ? start + 2 : f === 1 ? start + size - 3 : start + Math.round(size / 2);
  // Towards the middle of the window along each axis the grip moves.
  const inwards = (f: number) => (f === 0 ? STEP : f === 1 ? -STEP : 0);

  it.each(grips)("resizes from the $grip, and back", async ({ fx, fy }) => {
    const before = box(await main());
    const press: [number, number] = [
      along(before.x, before.width, fx),
      along(before.y, before.height, fy),
    ];
    const [dx, dy] = [inwards(fx), inwards(fy)];
    await dragPointer(press, [press[0] + dx, press[1] + dy]);
    await settlesAt("the window to shrink", {
      x: before.x + (fx === 0 ? dx : 0),
      y: before.y + (fy === 0 ? dy : 0),
      width: before.width - Math.abs(dx),
      height: before.height - Math.abs(dy),
    });
    await dragPointer([press[0] + dx, press[1] + dy], press);
    await settlesAt("the window to grow back", before);
  });

  it("stops at 720×480 however far a corner is dragged", async () => {
    const before = box(await main());
    const corner: [number, number] = [before.x + before.width - 3, before.y + before.height - 3];
    await dragPointer(corner, [Math.max(corner[0] - 1500, 0), Math.max(corner[1] - 1500, 0)]);
    await settlesAt("the window to reach its minimum", { ...before, width: 720, height: 480 });
  });

  // A point in the middle of the sign-in screen's top strip, which moves the window as a title
  // bar would.
  const onTopStrip = async (w: Box): Promise<[number, number]> => {
    const strip = await app.session.run<{ y: number; height: number }>(
      "const r = document.querySelector('.sign-in__drag').getBoundingClientRect();" +
        "return { y: r.y, height: r.height };",
    );
    return [w.x + Math.round(w.width / 2), w.y + strip.y + Math.round(strip.height / 2)];
  };

  it("stays put after a quick click on the top strip while the pointer moves on", async () => {
    const before = box(await main());
    const [x, y] = await onTopStrip(before);
    await click([x, y]);
    // Moved by hand, a window left in a move would follow this.
    await dragPointer([x, y], [x + 120, y + 90], { press: false });
    expect(box(await main())).toEqual(before);
  });

  it("maximises on a double click on the top strip, and restores on another", async () => {
    const { id } = await main();
    const before = box(await main());
    await click(await onTopStrip(before), 2);
    // Maximised, and grown to the screen's work area.
    const maximised = await waitFor("the window to maximise", async () => {
      const now = box(await main());
      const grown = now.width > before.width && now.height > before.height;
      return (await isMaximized(id)) && grown && now;
    });

    await click(await onTopStrip(maximised), 2);
    await waitFor("the window to restore", async () => !(await isMaximized(id)));
    await settlesAt("the window to take its size back", before);
  });
});
