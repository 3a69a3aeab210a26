// Where a popup sits inside the drawer: centred on what was clicked, below it when it fits,
// else above, else as low as fits; the arrow keeps away from the popup's corners.

const INSET = 8;
const GAP = 8;
const ARROW_INSET = 14;
const TOP_WITHOUT_ANCHOR = 52;

export interface Anchor {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Placement {
  left: number;
  top: number;
  width: number;
  /** Where the arrow points from, or none without an anchor. */
  arrow: { side: "top" | "bottom"; left: number } | null;
}

export function placePopup(options: {
  popupWidth: number;
  popupHeight: number;
  drawerWidth: number;
  drawerHeight: number;
  /** In the drawer's coordinates. */
  anchor: Anchor | null;
}): Placement {
  const { popupHeight, drawerWidth, drawerHeight, anchor } = options;
  const width = Math.min(options.popupWidth, drawerWidth - 2 * INSET);
  if (!anchor) {
    return {
      left: Math.max(INSET, (drawerWidth - width) / 2),
      top: TOP_WITHOUT_ANCHOR,
      width,
      arrow: null,
    };
  }
  const centre = anchor.left + anchor.width / 2;
  const left = Math.min(Math.max(centre - width / 2, INSET), drawerWidth - INSET - width);
  const below = anchor.top + anchor.height + GAP;
  const above = anchor.top - GAP - popupHeight;
  const arrowLeft = Math.min(Math.max(centre - left, ARROW_INSET), width - ARROW_INSET);
  if (below + popupHeight <= drawerHeight - INSET) {
    return { left, top: below, width, arrow: { side: "top", left: arrowLeft } };
  }
  if (above >= INSET) {
    return { left, top: above, width, arrow: { side: "bottom", left: arrowLeft } };
  }
  return {
    left,
    top: Math.max(INSET, drawerHeight - INSET - popupHeight),
    width,
    arrow: null,
  };
}
