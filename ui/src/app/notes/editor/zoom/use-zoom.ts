// The sheet's zoom in the note editor: a scale transform, a sizer that gives the scroll area the
// zoomed size, Ctrl+wheel around the pointer, and the percentage shown once zooming pauses.

import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { sheetOffset, scrollKeeping, steppedZoom, wheelZoom, ZOOM_LABEL_DELAY_MS } from "./zoom.ts";

const percent = (zoom: number) => `${Math.round(zoom * 100)}%`;

export function useZoom() {
  const [zoom, setZoom] = useState(1);
  const [label, setLabel] = useState(percent(1));
  const [size, setSize] = useState({ panel: 0, width: 0, height: 0 });
  const desk = useRef<HTMLDivElement | null>(null);
  const sheet = useRef<HTMLDivElement | null>(null);
  const current = useRef(zoom);

  // Zooms to `next` keeping the panel point (x, y) where it is.
  const zoomTo = useCallback((next: number, x?: number, y?: number) => {
    const from = current.current;
    if (next === from) return;
    current.current = next;
    setZoom(next);
    const panel = desk.current;
    if (!panel) return;
    const atX = x ?? panel.clientWidth / 2;
    const atY = y ?? panel.clientHeight / 2;
    const top = scrollKeeping(panel.scrollTop, atY, from, next);
    const left = scrollKeeping(panel.scrollLeft, atX, from, next);
    requestAnimationFrame(() => panel.scrollTo({ top, left, behavior: "instant" }));
  }, []);

  const step = useCallback((by: -1 | 0 | 1) => zoomTo(steppedZoom(current.current, by)), [zoomTo]);

  useEffect(() => {
    const timer = setTimeout(() => setLabel(percent(zoom)), ZOOM_LABEL_DELAY_MS);
    return () => clearTimeout(timer);
  }, [zoom]);

  useEffect(() => {
    const panel = desk.current;
    const content = sheet.current;
    if (!panel || !content) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey) return;
      event.preventDefault();
      const box = panel.getBoundingClientRect();
      zoomTo(
        wheelZoom(current.current, event.deltaY),
        event.clientX - box.left,
        event.clientY - box.top,
      );
    };
    const measure = () =>
      setSize({
        panel: panel.clientWidth,
        width: content.offsetWidth,
        height: content.offsetHeight,
      });
    const observer = new ResizeObserver(measure);
    observer.observe(panel);
    observer.observe(content);
    const page = content.querySelector(".ProseMirror");
    if (page) observer.observe(page);
    panel.addEventListener("wheel", onWheel, { passive: false });
    return () => {
      observer.disconnect();
      panel.removeEventListener("wheel", onWheel);
    };
  }, [zoomTo]);

  const sizerStyle = useMemo<CSSProperties>(
    () => ({ height: size.height * zoom, width: Math.max(size.panel, size.width * zoom) }),
    [size, zoom],
  );
  const sheetStyle = useMemo<CSSProperties>(
    () => ({
      width: size.panel || undefined,
      transform: `translateX(${sheetOffset(size.panel, zoom)}px) scale(${zoom})`,
    }),
    [size.panel, zoom],
  );

  return { zoom, label, step, deskRef: desk, sheetRef: sheet, sizerStyle, sheetStyle };
}
