// The formatting toolbar. Every control acts on mouse-down and keeps the focus in the sheet,
// except the font size field, which holds the selection painted while it has the focus.

import type { Editor } from "@tiptap/core";
import { useEditorState } from "@tiptap/react";
import { useState, type MouseEvent, type ReactNode } from "react";
import { InkLasso } from "../../../icons/icons.tsx";
import { InkToolbar, type InkToolbarProps } from "../../../ink/InkToolbar.tsx";
import { withTool } from "../../../ink/pen.ts";
import {
  COLOURS,
  DEFAULT_FONT_FAMILY,
  FONT_FAMILIES,
  LINE_SPACINGS,
  MENU_FONT_SIZES_PT,
} from "../schema/options.ts";
import { applyFontSize, selectionSize, typedSize } from "./font-size.ts";
import { holdSelection } from "./held-selection.ts";
import "./toolbar.css";

interface ToolbarProps {
  editor: Editor;
  zoomLabel: string;
  onZoom(step: -1 | 0 | 1): void;
  /** The ink tools in hand; none where the note has no ink store. */
  pen?: Pick<InkToolbarProps, "settings" | "onChange"> | undefined;
}

const onDown = (act: () => unknown) => (event: MouseEvent) => {
  if (event.button !== 0) return;
  event.preventDefault();
  act();
};

function Button(props: { label: string; active?: boolean; act(): unknown; children: ReactNode }) {
  return (
    <button
      type="button"
      className={props.active ? "toolbar-button toolbar-on" : "toolbar-button"}
      aria-label={props.label}
      title={props.label}
      aria-pressed={props.active}
      tabIndex={-1}
      onMouseDown={onDown(props.act)}
    >
      {props.children}
    </button>
  );
}

function Menu(props: {
  label: string;
  shown: ReactNode;
  options: { key: string; label: ReactNode; chosen: boolean; act(): unknown }[];
}) {
  const [open, setOpen] = useState(false);
  return (
    <span className="toolbar-menu">
      <button
        type="button"
        className="toolbar-button toolbar-menu-button"
        aria-label={props.label}
        title={props.label}
        aria-expanded={open}
        tabIndex={-1}
        onMouseDown={onDown(() => setOpen(!open))}
        onBlur={() => setOpen(false)}
      >
        {props.shown} ▾
      </button>
      {open && (
        <span className="toolbar-menu-list" role="menu">
          {props.options.map((option) => (
            <button
              key={option.key}
              type="button"
              role="menuitemradio"
              aria-checked={option.chosen}
              className="toolbar-menu-item"
              tabIndex={-1}
              onMouseDown={onDown(() => {
                option.act();
                setOpen(false);
              })}
            >
              {option.label}
            </button>
          ))}
        </span>
      )}
    </span>
  );
}

export function Toolbar({ editor, zoomLabel, onZoom, pen }: ToolbarProps) {
  const now = useEditorState({
    editor,
    selector: ({ editor: e }) => {
      const style = e.getAttributes("textStyle");
      return {
        size: selectionSize(e.state),
        family: (style.fontFamily as string | undefined) ?? DEFAULT_FONT_FAMILY,
        colour: (style.color as string | undefined) ?? null,
        lineHeight: (e.getAttributes("paragraph").lineHeight as number | null) ?? 1.7,
        bold: e.isActive("bold"),
        italic: e.isActive("italic"),
        underline: e.isActive("underline"),
        code: e.isActive("codeBlock"),
        left: e.isActive({ textAlign: "left" }),
        centre: e.isActive({ textAlign: "center" }),
        right: e.isActive({ textAlign: "right" }),
        bullets: e.isActive("bulletList"),
        numbers: e.isActive("orderedList"),
        sub: e.isActive("subscript"),
        sup: e.isActive("superscript"),
      };
    },
  });
  const [typing, setTyping] = useState<string | null>(null);
  const run = () => editor.chain().focus();
  const lasso = pen?.settings.tool === "lasso";

  return (
    <div className="note-bar note-toolbar" role="toolbar" aria-label="Formatting">
      <Button label="Undo" act={() => run().undo().run()}>
        ↶
      </Button>
      <Button label="Redo" act={() => run().redo().run()}>
        ↷
      </Button>
      {pen && (
        <Button
          label={lasso ? "Lasso: select ink (Esc to leave)" : "Lasso: select ink"}
          active={lasso}
          act={() => pen.onChange(withTool(pen.settings, lasso ? null : "lasso"))}
        >
          <InkLasso />
        </Button>
      )}
      <span className="toolbar-gap" />
      <Menu
        label="Font"
        shown={<span style={{ fontFamily: now.family }}>{now.family}</span>}
        options={FONT_FAMILIES.map((family) => ({
          key: family,
          label: <span style={{ fontFamily: family }}>{family}</span>,
          chosen: family === now.family,
          act: () =>
            family === DEFAULT_FONT_FAMILY
              ? run().unsetFontFamily().run()
              : run().setFontFamily(family).run(),
        }))}
      />
      <span className="toolbar-size">
        <input
          className="toolbar-size-field"
          aria-label="Font size"
          title="Font size"
          inputMode="numeric"
          value={typing ?? now.size}
          onFocus={() => holdSelection(editor, true)}
          onBlur={() => {
            holdSelection(editor, false);
            setTyping(null);
          }}
          onChange={(event) => setTyping(typedSize(event.target.value))}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              if (typing && applyFontSize(editor, Number(typing))) editor.commands.focus();
              setTyping(null);
            } else if (event.key === "Escape") {
              setTyping(null);
              editor.commands.focus();
            }
          }}
        />
        <Menu
          label="Font sizes"
          shown=""
          options={MENU_FONT_SIZES_PT.map((size) => ({
            key: String(size),
            label: String(size),
            chosen: String(size) === now.size,
            act: () => applyFontSize(editor, size),
          }))}
        />
      </span>
      <span className="toolbar-gap" />
      <Button label="Bold" active={now.bold} act={() => run().toggleBold().run()}>
        <b>B</b>
      </Button>
      <Button label="Italic" active={now.italic} act={() => run().toggleItalic().run()}>
        <i>I</i>
      </Button>
      <Button label="Underline" active={now.underline} act={() => run().toggleUnderline().run()}>
        <u>U</u>
      </Button>
      <Menu
        label="Text colour"
        shown={
          <span className="toolbar-colour" style={{ borderColor: now.colour ?? "currentColor" }}>
            A
          </span>
        }
        options={[
          {
            key: "default",
            label: "Default",
            chosen: now.colour === null,
            act: () => run().unsetColor().run(),
          },
          ...COLOURS.map(({ label, value }) => ({
            key: value,
            label: (
              <>
                <span className="toolbar-swatch" style={{ background: value }} /> {label}
              </>
            ),
            chosen: now.colour === value,
            act: () => run().setColor(value).run(),
          })),
        ]}
      />
      <span className="toolbar-gap" />
      <Button label="Code block" active={now.code} act={() => run().toggleCodeBlock().run()}>
        {"{}"}
      </Button>
      <Button label="Divider" act={() => run().setHorizontalRule().run()}>
        ―
      </Button>
      <Button label="Align left" active={now.left} act={() => run().setTextAlign("left").run()}>
        ⇤
      </Button>
      <Button
        label="Align centre"
        active={now.centre}
        act={() => run().setTextAlign("center").run()}
      >
        ↔
      </Button>
      <Button label="Align right" active={now.right} act={() => run().setTextAlign("right").run()}>
        ⇥
      </Button>
      <Menu
        label="Line spacing"
        shown="↕"
        options={LINE_SPACINGS.map(({ label, value }) => ({
          key: label,
          label,
          chosen: value === now.lineHeight,
          act: () =>
            run()
              .setLineSpacing(value === 1.7 ? null : value)
              .run(),
        }))}
      />
      <Button label="Bullet list" active={now.bullets} act={() => run().toggleBulletList().run()}>
        •≡
      </Button>
      <Button
        label="Numbered list"
        active={now.numbers}
        act={() => run().toggleOrderedList().run()}
      >
        1≡
      </Button>
      <Button label="Subscript" active={now.sub} act={() => run().toggleSubscript().run()}>
        x₂
      </Button>
      <Button label="Superscript" active={now.sup} act={() => run().toggleSuperscript().run()}>
        x²
      </Button>
      {pen && (
        <>
          <span className="toolbar-gap" />
          <InkToolbar settings={pen.settings} onChange={pen.onChange} lasso={false} />
        </>
      )}
      <span className="toolbar-gap toolbar-push" />
      <Button label="Zoom out" act={() => onZoom(-1)}>
        −
      </Button>
      <Button label="Reset zoom" act={() => onZoom(0)}>
        <span className="toolbar-zoom">{zoomLabel}</span>
      </Button>
      <Button label="Zoom in" act={() => onZoom(1)}>
        +
      </Button>
    </div>
  );
}
