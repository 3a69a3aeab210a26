// The first-run guide: a few illustrated steps, one at a time. Shown once to a new account in
// place of the empty workspace, and reopened from Settings in a dialog.

import { useEffect, useMemo, useRef, useState } from "react";
import { inDesktopHost } from "../../lib/host.ts";
import { ChevronLeft } from "../icons/icons.tsx";
import { Logo } from "../icons/Logo.tsx";
import { Modal } from "../workspace/Modal.tsx";
import { guideSteps } from "./guide-steps.ts";
import { GuidePictureView } from "./GuidePictures.tsx";
import "./guide.css";

const isTextField = (target: EventTarget | null) =>
  target instanceof HTMLElement &&
  (target.isContentEditable || target.matches("input, textarea, select"));

export interface GuideProps {
  /** The first run: headed with a welcome, ending with the first Space. */
  firstRun: boolean;
  onDone(): void;
  /** Reopened from Settings: the way back there. */
  onSettings?(): void;
}

export function Guide({ firstRun, onDone, onSettings }: GuideProps) {
  const steps = useMemo(() => guideSteps({ desktop: inDesktopHost(), firstRun }), [firstRun]);
  const [at, setAt] = useState(0);
  const next = useRef<HTMLButtonElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const step = steps[at] ?? steps[0]!;
  const last = at === steps.length - 1;

  useEffect(() => {
    const key = (event: KeyboardEvent) => {
      // Keys meant for something else on top (a dialog, a field) are not the guide's.
      const target = event.target;
      const ours =
        target === document.body || (target instanceof Node && box.current?.contains(target));
      if (event.defaultPrevented || !ours || isTextField(target)) return;
      if (event.key === "ArrowRight") setAt((now) => Math.min(now + 1, steps.length - 1));
      else if (event.key === "ArrowLeft") setAt((now) => Math.max(now - 1, 0));
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [steps.length]);

  // The first-run guide may arrive while the user is already typing elsewhere (naming a Space in
  // the sidebar): it takes focus only when nothing has it. Reopened, it was asked for.
  useEffect(() => {
    const active = document.activeElement;
    if (!firstRun || !active || active === document.body) next.current?.focus();
  }, [firstRun]);

  return (
    <div ref={box} className="guide" aria-labelledby="guide-title" role="region">
      {onSettings && (
        <button type="button" className="link-button guide__back" onClick={onSettings}>
          <ChevronLeft size={14} />
          Settings
        </button>
      )}
      {firstRun && (
        <header className="guide__welcome">
          <Logo size={30} />
          <h1>Welcome to Trovek!</h1>
        </header>
      )}
      <div className="guide__step" key={at} data-step={step.picture}>
        <GuidePictureView picture={step.picture} />
        <div className="guide__words">
          <h2 id="guide-title" className="guide__title">
            {step.title}
          </h2>
          {step.paragraphs.map((text) => (
            <p key={text} className="guide__text">
              {text}
            </p>
          ))}
          {step.tabs && (
            <dl className="guide__tabs">
              {step.tabs.map((tab) => (
                <div key={tab.name} className="guide__tab">
                  <dt>{tab.name}</dt>
                  <dd>{tab.text}</dd>
                </div>
              ))}
            </dl>
          )}
        </div>
      </div>
      <footer className="guide__footer">
        <div className="guide__dots">
          {steps.map((each, i) => (
            <button
              key={each.picture}
              type="button"
              className="guide__dot"
              aria-label={`Step ${i + 1} of ${steps.length}`}
              aria-current={i === at ? "step" : undefined}
              onClick={() => setAt(i)}
            />
          ))}
        </div>
        <div className="guide__buttons">
          {at > 0 && (
            <button type="button" className="button button--quiet" onClick={() => setAt(at - 1)}>
              Back
            </button>
          )}
          <button
            ref={next}
            type="button"
            className="button button--primary"
            onClick={() => (last ? onDone() : setAt(at + 1))}
          >
            {last ? "Done" : "Next"}
          </button>
        </div>
      </footer>
    </div>
  );
}

/** The guide reopened from Settings, over the workspace. */
export function GuideDialog({ onClose, onSettings }: { onClose(): void; onSettings(): void }) {
  return (
    <Modal onClose={onClose} className="guide-dialog" aria-label="Trovek Guide">
      <Guide firstRun={false} onDone={onClose} onSettings={onSettings} />
    </Modal>
  );
}
