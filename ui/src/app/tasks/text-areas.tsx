// Text areas of the Tasks tab that grow with what is typed: the one-line name and the notes
// field, which draws a bullet before every line.

import {
  forwardRef,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  type TextareaHTMLAttributes,
} from "react";

type AreaProps = Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, "value" | "onChange"> & {
  value: string;
  onChange(value: string): void;
};

/** Height follows the content, so there is never a scroll bar inside. */
export const GrowingTextArea = forwardRef<HTMLTextAreaElement, AreaProps>(function GrowingTextArea(
  { value, onChange, className, ...rest },
  ref,
) {
  const area = useRef<HTMLTextAreaElement>(null);
  useImperativeHandle(ref, () => area.current as HTMLTextAreaElement);
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [value]);
  return (
    <textarea
      ref={area}
      rows={1}
      className={className ? `growing-area ${className}` : "growing-area"}
      value={value}
      onChange={(event) => onChange(event.target.value)}
      {...rest}
    />
  );
});

/**
 * The notes of a task, one bullet per line. A copy of the text under the field, laid out the
 * same way, carries the bullets and gives the field its height.
 */
export const NotesField = forwardRef<HTMLTextAreaElement, AreaProps>(function NotesField(
  { value, onChange, className, readOnly, ...rest },
  ref,
) {
  const lines = value.split("\n");
  return (
    <div className={["tasks-notes", className ?? "", readOnly ? "is-read-only" : ""].join(" ")}>
      <div className="tasks-notes__lines" aria-hidden="true">
        {lines.map((line, i) => (
          <div key={i} className="tasks-notes__line">
            {line === "" ? "\u200b" : line}
          </div>
        ))}
      </div>
      <textarea
        ref={ref}
        className="tasks-notes__input"
        value={value}
        readOnly={readOnly}
        spellCheck={!readOnly}
        onChange={(event) => onChange(event.target.value)}
        {...rest}
      />
    </div>
  );
});
