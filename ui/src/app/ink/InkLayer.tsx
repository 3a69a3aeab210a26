// The ink layer as a component: an element over the host's sheet (a note's pages or a PDF
// page) that draws the ink and takes the ink tools' pointer input.

import { useEffect, useRef } from "react";
import { InkView, type InkViewState } from "./ink-view.ts";
import type { InkSaver } from "./model.ts";
import type { InkSource } from "./source.ts";

export interface InkLayerProps extends InkViewState {
  /** Where the strokes come from; a new source reloads the layer. */
  source: InkSource;
  saver: InkSaver;
}

export function InkLayer({ source, saver, ...state }: InkLayerProps) {
  const root = useRef<HTMLDivElement>(null);
  const view = useRef<InkView | null>(null);
  const latest = useRef(state);
  latest.current = state;

  useEffect(() => {
    const made = new InkView(root.current as HTMLDivElement, source, saver, latest.current);
    view.current = made;
    return () => {
      made.destroy();
      view.current = null;
    };
  }, [source, saver]);

  useEffect(() => {
    view.current?.update(state);
  });

  return <div ref={root} data-testid="ink-layer" />;
}
