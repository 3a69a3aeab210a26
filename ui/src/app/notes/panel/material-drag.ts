// Dragging a note card or a folder tile onto a folder tile or a breadcrumb with the pointer: a
// press, then 4 px of movement lifts it; a chip with its name follows the pointer, the folder
// under it shows whether it takes the drop, and the release moves it there. (The page draws the
// chip itself, as the tab drag does: WebKit cannot snapshot a drag image without compositing.)

import type { PointerEvent as ReactPointerEvent } from "react";
import { followPointer, swallowNextClick } from "../../workspace/pointer.ts";
import type { Dragged } from "./listing.ts";

const START_DISTANCE = 4;
/** Elements that take drops carry the target folder's id here; empty for the top level. */
export const DROP_FOLDER = "data-drop-folder";

export interface MaterialDragOptions {
  accepts(dragged: Dragged, target: string | null): boolean;
  drop(dragged: Dragged, target: string | null): void;
}

/** The drop target under the point, as its element and folder (null: the top level). */
function targetAt(x: number, y: number): { el: Element; folder: string | null } | null {
  const el = document.elementFromPoint(x, y)?.closest(`[${DROP_FOLDER}]`);
  if (!el) return null;
  const folder = el.getAttribute(DROP_FOLDER) ?? "";
  return { el, folder: folder === "" ? null : folder };
}

/** Starts following a press on a card; the drag begins once the pointer has moved far enough. */
export function pressToDrag(
  event: ReactPointerEvent,
  dragged: Dragged,
  name: string,
  options: MaterialDragOptions,
): void {
  if (event.button !== 0) return;
  const startX = event.clientX;
  const startY = event.clientY;
  let chip: HTMLElement | null = null;
  let over: Element | null = null;
  let target: { folder: string | null } | null = null;

  const mark = (el: Element | null) => {
    if (over === el) return;
    over?.classList.remove("is-drop-target");
    over = el;
    over?.classList.add("is-drop-target");
  };
  const end = () => {
    stop();
    mark(null);
    chip?.remove();
    document.body.classList.remove("is-dragging-material");
  };
  const stop = followPointer({
    move(move) {
      if (!chip) {
        if (Math.hypot(move.clientX - startX, move.clientY - startY) < START_DISTANCE) return;
        chip = document.createElement("div");
        chip.className = "material-drag-chip";
        chip.textContent = name;
        document.body.append(chip);
        document.body.classList.add("is-dragging-material");
      }
      chip.style.transform = `translate(${move.clientX + 12}px, ${move.clientY + 8}px)`;
      const found = targetAt(move.clientX, move.clientY);
      const takes = found !== null && options.accepts(dragged, found.folder);
      target = takes ? { folder: found.folder } : null;
      mark(takes ? found.el : null);
    },
    up() {
      const lifted = chip !== null;
      const chosen = target;
      end();
      if (!lifted) return;
      swallowNextClick();
      if (chosen) options.drop(dragged, chosen.folder);
    },
    cancel: end,
    escape(key) {
      key.preventDefault();
      end();
    },
  });
}
