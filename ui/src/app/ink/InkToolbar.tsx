// The ink tools for the editor's toolbar: pen, highlighter, eraser and lasso, with the colours
// and widths of the tool in hand. Buttons act on mouse-down so the sheet keeps the focus.

import type { MouseEvent, ReactNode } from "react";
import { InkEraser, InkHighlighter, InkLasso, InkPen } from "../icons/icons.tsx";
import { isDefaultColor } from "./draw.ts";
import { choicesFor, withTool, type InkTool, type PenSettings } from "./pen.ts";
import "./ink-layer.css";

const TOOLS: { tool: InkTool; label: string; icon: ReactNode }[] = [
  { tool: "pen", label: "Pen", icon: <InkPen /> },
  { tool: "highlighter", label: "Highlighter", icon: <InkHighlighter /> },
  { tool: "eraser", label: "Eraser", icon: <InkEraser /> },
  { tool: "lasso", label: "Lasso", icon: <InkLasso /> },
];

export interface InkToolbarProps {
  settings: PenSettings;
  onChange(settings: PenSettings): void;
  /** False where the host's toolbar has a lasso button of its own. */
  lasso?: boolean;
}

/** Runs on mouse-down and keeps the focus where it was. */
function press(action: () => void) {
  return (event: MouseEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    action();
  };
}

export function InkToolbar({ settings, onChange, lasso = true }: InkToolbarProps) {
  const { colors, widths } = choicesFor(settings.tool);
  const tools = lasso ? TOOLS : TOOLS.filter(({ tool }) => tool !== "lasso");
  return (
    <div className="ink-tools" role="group" aria-label="Ink">
      <div className="segmented">
        {tools.map(({ tool, label, icon }) => (
          <button
            key={tool}
            type="button"
            title={label}
            aria-label={label}
            aria-pressed={settings.tool === tool}
            // A second press puts the tool down: the sheet is for typing again.
            onMouseDown={press(() =>
              onChange(withTool(settings, settings.tool === tool ? null : tool)),
            )}
          >
            {icon}
          </button>
        ))}
      </div>
      {colors.length > 0 && (
        <div className="ink-swatches">
          {colors.map((swatch) => (
            <button
              key={swatch.value}
              type="button"
              className="ink-swatch"
              title={swatch.label}
              aria-label={swatch.label}
              aria-pressed={settings.color === swatch.value}
              style={{
                background: isDefaultColor(swatch.value)
                  ? "var(--color-text-primary)"
                  : swatch.value,
              }}
              onMouseDown={press(() => onChange({ ...settings, color: swatch.value }))}
            />
          ))}
        </div>
      )}
      {widths.map((width) => (
        <button
          key={width}
          type="button"
          className="ink-width"
          title={`Width ${width}`}
          aria-label={`Width ${width}`}
          aria-pressed={settings.width === width}
          onMouseDown={press(() => onChange({ ...settings, width }))}
        >
          <span style={{ width: Math.min(width + 2, 16), height: Math.min(width + 2, 16) }} />
        </button>
      ))}
    </div>
  );
}
