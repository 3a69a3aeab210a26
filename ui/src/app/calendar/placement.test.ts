import { describe, expect, it } from "vitest";
import { placePopup } from "./placement.ts";

const drawer = { drawerWidth: 520, drawerHeight: 800, popupWidth: 340 };

describe("popup placement", () => {
  it.each([
    {
      case: "below the anchor, centred on it",
      anchor: { left: 200, top: 100, width: 40, height: 20 },
      height: 300,
      placed: { left: 50, top: 128, width: 340, arrow: { side: "top", left: 170 } },
    },
    {
      case: "kept 8 px inside on the left, the arrow 14 px from the corner",
      anchor: { left: 0, top: 100, width: 10, height: 20 },
      height: 300,
      placed: { left: 8, top: 128, width: 340, arrow: { side: "top", left: 14 } },
    },
    {
      case: "kept 8 px inside on the right",
      anchor: { left: 500, top: 100, width: 20, height: 20 },
      height: 300,
      placed: { left: 172, top: 128, width: 340, arrow: { side: "top", left: 326 } },
    },
    {
      case: "above when it does not fit below",
      anchor: { left: 200, top: 600, width: 40, height: 20 },
      height: 300,
      placed: { left: 50, top: 292, width: 340, arrow: { side: "bottom", left: 170 } },
    },
    {
      case: "as low as fits when neither does",
      anchor: { left: 200, top: 300, width: 40, height: 20 },
      height: 600,
      placed: { left: 50, top: 192, width: 340, arrow: null },
    },
    {
      case: "at the top when taller than the drawer",
      anchor: { left: 200, top: 300, width: 40, height: 20 },
      height: 900,
      placed: { left: 50, top: 8, width: 340, arrow: null },
    },
  ])("$case", ({ anchor, height, placed }) => {
    expect(placePopup({ ...drawer, popupHeight: height, anchor })).toEqual(placed);
  });

  it("without an anchor, 52 px from the top", () => {
    expect(placePopup({ ...drawer, popupHeight: 300, anchor: null })).toMatchObject({
      top: 52,
      arrow: null,
    });
  });

  it("narrows to the drawer less 16 px", () => {
    expect(placePopup({ ...drawer, drawerWidth: 300, popupHeight: 100, anchor: null }).width).toBe(
      284,
    );
  });
});
