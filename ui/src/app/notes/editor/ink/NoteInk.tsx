// The ink layer over the note's pages. It sits in the zoomed sheet's frame, scaled back by the
// zoom, so it follows the sheet without being measured, and draws at the zoom itself.

import { useEffect, useRef, useState, type RefObject } from "react";
import { InkLayer } from "../../../ink/InkLayer.tsx";
import type { PenSettings } from "../../../ink/pen.ts";
import { NOTE_PAGES } from "../../../ink/place.ts";
import type { NoteInkStore } from "../editor-props.ts";
import "./note-ink.css";

interface NoteInkProps {
  noteId: string;
  store: NoteInkStore;
  /** The sheet's scroll container. */
  desk: RefObject<HTMLDivElement | null>;
  zoom: number;
  pageCount: number;
  pen: PenSettings;
  active: boolean;
  onPen(pen: PenSettings): void;
  onLastInkPage(page: number): void;
}

/** The part of the sheet the desk shows, in sheet pixels. */
function useVisible(
  desk: RefObject<HTMLDivElement | null>,
  holder: RefObject<HTMLDivElement | null>,
  zoom: number,
) {
  const [visible, setVisible] = useState({ top: 0, bottom: 0 });
  useEffect(() => {
    const panel = desk.current;
    const sheet = holder.current;
    if (!panel || !sheet) return;
    const measure = () => {
      const view = panel.getBoundingClientRect();
      const top = sheet.getBoundingClientRect().top;
      const viewTop = view.top + panel.clientTop;
      setVisible({
        top: (viewTop - top) / zoom,
        bottom: (viewTop + panel.clientHeight - top) / zoom,
      });
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(panel);
    panel.addEventListener("scroll", measure, { passive: true });
    return () => {
      observer.disconnect();
      panel.removeEventListener("scroll", measure);
    };
  }, [desk, holder, zoom]);
  return visible;
}

export function NoteInk(props: NoteInkProps) {
  const holder = useRef<HTMLDivElement>(null);
  const visible = useVisible(props.desk, holder, props.zoom);
  const { pen, onPen } = props;
  return (
    <div ref={holder} className="note-ink" style={{ transform: `scale(${1 / props.zoom})` }}>
      <InkLayer
        source={props.store.source}
        saver={props.store.saver}
        target={{ noteId: props.noteId }}
        pages={NOTE_PAGES}
        pageCount={props.pageCount}
        zoom={props.zoom}
        visible={visible}
        pen={pen}
        active={props.active}
        onLeaveLasso={() => onPen({ ...pen, tool: null })}
        onLastInkPage={props.onLastInkPage}
      />
    </div>
  );
}
