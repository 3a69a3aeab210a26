// A page holding the ink layer over a blank two-page sheet, with the ink tools above it. The
// test sets `window.inkSetup` before the page loads; the page records what the layer saves.

import { useState } from "react";
import { createRoot } from "react-dom/client";
import type { NewOp } from "../../../src/data/store/ink.ts";
import type { InkStroke, StrokeRow } from "../../../src/data/store/ink-records.ts";
import { InkLayer } from "../../../src/app/ink/InkLayer.tsx";
import { InkToolbar } from "../../../src/app/ink/InkToolbar.tsx";
import type { InkSaver } from "../../../src/app/ink/model.ts";
import { DEFAULT_PEN, type PenSettings } from "../../../src/app/ink/pen.ts";
import { NOTE_PAGES } from "../../../src/app/ink/place.ts";
import type { InkSource } from "../../../src/app/ink/source.ts";
import { applyTheme } from "../../../src/lib/theme/index.ts";
import "../../../src/styles/tokens/index.css";
import "../../../src/styles/theme-rules.css";
import "../../../src/styles/base.css";
import "../../../src/styles/controls.css";

interface InkSetup {
  theme?: string;
  zoom?: number;
  strokes?: InkStroke[];
}

const page = window as unknown as {
  inkSetup?: InkSetup;
  savedOps: NewOp[];
  savedStrokes: StrokeRow[];
};
const setup: InkSetup = page.inkSetup ?? {};
page.savedOps = [];
page.savedStrokes = [];
applyTheme(setup.theme);

const source: InkSource = {
  load: async () => setup.strokes ?? [],
  subscribe: () => () => {},
  belongs: () => true,
};
const saver: InkSaver = {
  saveOps: async (ops) => (page.savedOps.push(...ops), true),
  saveStrokes: async (strokes) => (page.savedStrokes.push(...strokes), true),
};
const PAGES = 2;
const zoom = setup.zoom ?? 1;

function Sheet() {
  const [pen, setPen] = useState<PenSettings>(DEFAULT_PEN);
  const [visible, setVisible] = useState({ top: 0, bottom: 900 });
  return (
    <div style={{ display: "flex", flexDirection: "column", height: "100vh" }}>
      <div style={{ padding: 8, background: "var(--color-background-primary)" }}>
        <InkToolbar settings={pen} onChange={setPen} />
      </div>
      <div
        className="scroller"
        style={{ flex: 1, overflow: "auto", background: "var(--color-note-desk)" }}
        onScroll={(e) => {
          const el = e.currentTarget;
          setVisible({ top: el.scrollTop / zoom, bottom: (el.scrollTop + el.clientHeight) / zoom });
        }}
      >
        <div
          className="sheet"
          style={{
            position: "relative",
            margin: "0 auto",
            width: NOTE_PAGES.width * zoom,
            height: (PAGES * NOTE_PAGES.pitch - 1) * zoom,
            background: "var(--color-background-primary)",
          }}
        >
          <InkLayer
            target={{ noteId: "note-1" }}
            pages={NOTE_PAGES}
            pageCount={PAGES}
            zoom={zoom}
            visible={visible}
            pen={pen}
            source={source}
            saver={saver}
            onLeaveLasso={() => setPen({ ...pen, tool: null })}
          />
        </div>
      </div>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Sheet />);
