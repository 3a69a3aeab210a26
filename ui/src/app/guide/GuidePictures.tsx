// The guide's pictures: small scenes of the app drawn with the theme's own colours, so they
// follow the theme like the rest of the window.

import type { ReactNode } from "react";
import type { GuidePicture } from "./guide-steps.ts";

const lines = (x: number, y: number, widths: number[], gap = 9) =>
  widths.map((width, i) => (
    <rect key={i} className="gp-line" x={x} y={y + i * gap} width={width} height={4} rx={2} />
  ));

function Window({
  x,
  y,
  w,
  h,
  children,
}: {
  x: number;
  y: number;
  w: number;
  h: number;
  children?: ReactNode;
}) {
  return (
    <g>
      <rect className="gp-card" x={x} y={y} width={w} height={h} rx={8} />
      {children}
    </g>
  );
}

function TabBar({
  x,
  y,
  names,
  active,
}: {
  x: number;
  y: number;
  names: string[];
  active: number;
}) {
  return (
    <g>
      {names.map((name, i) => (
        <g key={name}>
          <text
            className={i === active ? "gp-label gp-label--active" : "gp-label"}
            x={x + i * 62}
            y={y}
          >
            {name}
          </text>
          {i === active && (
            <rect className="gp-accent" x={x + i * 62} y={y + 5} width={40} height={2} rx={1} />
          )}
        </g>
      ))}
    </g>
  );
}

function Check({ x, y, done }: { x: number; y: number; done?: boolean }) {
  return done ? (
    <g>
      <rect className="gp-accent" x={x} y={y} width={9} height={9} rx={2.5} />
      <path className="gp-tick" d={`M${x + 2} ${y + 4.8}l2 2 3.2-4`} />
    </g>
  ) : (
    <rect className="gp-box" x={x} y={y} width={9} height={9} rx={2.5} />
  );
}

const SCENES: Record<GuidePicture, ReactNode> = {
  space: (
    <>
      {/* Loose things around, gathered into one Space. */}
      <rect className="gp-ghost" x={14} y={22} width={34} height={26} rx={6} />
      <rect className="gp-ghost" x={232} y={30} width={34} height={26} rx={6} />
      <rect className="gp-ghost" x={20} y={128} width={34} height={26} rx={6} />
      <path
        className="gp-arrow"
        d="M50 38c14 4 22 10 28 18M230 46c-12 4-18 8-24 14M56 138c10-2 16-6 22-12"
      />
      <Window x={80} y={24} w={122} h={134}>
        <circle className="gp-accent" cx={94} cy={40} r={5} />
        <rect className="gp-title" x={104} y={37} width={58} height={6} rx={3} />
        <Check x={92} y={56} done />
        {lines(106, 58.5, [62])}
        <Check x={92} y={70} />
        {lines(106, 72.5, [48])}
        <rect className="gp-sheet" x={92} y={90} width={44} height={54} rx={3} />
        {lines(98, 98, [30, 26, 32, 18], 8)}
        <path className="gp-sheet" d="M144 90h26l10 10v44h-36z" />
        <path className="gp-fold" d="M170 90v10h10" />
        <rect className="gp-accent-soft" x={150} y={118} width={24} height={14} rx={2} />
        <text className="gp-tiny" x={154} y={128}>
          PDF
        </text>
      </Window>
    </>
  ),
  tabs: (
    <Window x={24} y={22} w={232} h={138}>
      <TabBar x={40} y={44} names={["Tasks", "Shortcuts", "Notes"]} active={0} />
      <rect className="gp-divider" x={24} y={54} width={232} height={1} />
      <Check x={40} y={70} done />
      {lines(56, 72.5, [120])}
      <Check x={40} y={88} />
      {lines(56, 90.5, [96])}
      <rect className="gp-accent-soft" x={168} y={87} width={44} height={12} rx={6} />
      <text className="gp-tiny gp-tiny--accent" x={174} y={96}>
        Fri 14
      </text>
      <Check x={40} y={106} />
      {lines(56, 108.5, [132])}
      <Check x={40} y={124} />
      {lines(56, 126.5, [80])}
    </Window>
  ),
  panes: (
    <>
      <Window x={18} y={22} w={244} h={138}>
        <rect className="gp-divider" x={128} y={22} width={1} height={138} />
        <rect className="gp-divider" x={128} y={90} width={134} height={1} />
        {lines(30, 40, [54, 38])}
        {lines(30, 70, [80, 70, 86, 60, 74], 10)}
        {lines(142, 40, [60, 90, 72], 10)}
        {lines(142, 108, [86, 66, 92], 10)}
        {/* The drop zone along the lower pane's right edge. */}
        <rect className="gp-drop" x={200} y={96} width={56} height={58} rx={5} />
      </Window>
      <g className="gp-lifted">
        <rect className="gp-chip" x={170} y={108} width={62} height={20} rx={5} />
        <text className="gp-label gp-label--active" x={180} y={122}>
          Notes
        </text>
      </g>
      <path className="gp-pointer" d="M222 124l0 16 4-4 3 7 3-1.5-3-7h6z" />
    </>
  ),
  highlight: (
    <>
      <Window x={18} y={18} w={150} h={146}>
        {lines(34, 36, [110, 118, 96])}
        <rect className="gp-highlight" x={31} y={69} width={120} height={10} rx={2} />
        {lines(34, 72, [112])}
        <rect className="gp-highlight" x={31} y={81} width={72} height={10} rx={2} />
        {lines(34, 84, [66])}
        {lines(34, 102, [116, 104, 118, 90, 110], 9)}
      </Window>
      <rect className="gp-panel" x={180} y={18} width={84} height={146} rx={8} />
      <rect className="gp-note gp-note--active" x={188} y={30} width={68} height={40} rx={5} />
      {lines(196, 40, [46, 36])}
      <rect className="gp-note" x={188} y={78} width={68} height={34} rx={5} />
      {lines(196, 88, [50, 30])}
      <rect className="gp-note" x={188} y={120} width={68} height={34} rx={5} />
      {lines(196, 130, [40, 44])}
      <path className="gp-arrow" d="M188 52c-16 0-18 22-36 24" />
    </>
  ),
  window: (
    <>
      <Window x={14} y={30} w={136} h={112}>
        {[0, 1, 2, 3].map((i) => (
          <rect
            key={i}
            className={i === 0 ? "gp-chip" : "gp-tab"}
            x={22 + i * 31}
            y={38}
            width={28}
            height={12}
            rx={3}
          />
        ))}
        <rect className="gp-divider" x={14} y={56} width={136} height={1} />
        {lines(26, 68, [96, 110, 80, 100, 70, 90], 10)}
      </Window>
      <path className="gp-arrow gp-arrow--strong" d="M158 86h28m-8-7 8 7-8 7" />
      <Window x={196} y={38} w={70} h={96}>
        <text className="gp-tiny" x={204} y={54}>
          Shortcuts
        </text>
        {[0, 1].map((i) => (
          <g key={i}>
            <rect
              className={i === 0 ? "gp-note gp-note--active" : "gp-note"}
              x={204}
              y={62 + i * 32}
              width={54}
              height={26}
              rx={5}
            />
            <rect className="gp-accent" x={210} y={69 + i * 32} width={8} height={8} rx={2} />
            {lines(222, 71 + i * 32, [28])}
          </g>
        ))}
      </Window>
    </>
  ),
  pill: (
    <>
      <rect className="gp-desk" x={10} y={12} width={260} height={156} rx={8} />
      <Window x={28} y={26} w={150} h={100}>
        <rect className="gp-divider" x={28} y={42} width={150} height={1} />
        <circle className="gp-line" cx={38} cy={34} r={3} />
        <circle className="gp-line" cx={48} cy={34} r={3} />
        {lines(42, 56, [110, 96, 120, 70, 104], 10)}
      </Window>
      <g className="gp-lifted">
        <rect className="gp-pill" x={160} y={132} width={96} height={24} rx={12} />
        <rect className="gp-accent" x={166} y={137} width={14} height={14} rx={4} />
        <text className="gp-label gp-label--active" x={186} y={148}>
          Back to Trovek
        </text>
      </g>
      <path className="gp-pointer" d="M236 146l0 16 4-4 3 7 3-1.5-3-7h6z" />
    </>
  ),
  start: (
    <>
      <rect className="gp-sidebar" x={60} y={14} width={120} height={152} rx={8} />
      <rect className="gp-sidebar-line" x={74} y={30} width={40} height={5} rx={2.5} />
      <rect className="gp-sidebar-line" x={74} y={50} width={60} height={4} rx={2} />
      <rect className="gp-new" x={72} y={64} width={96} height={24} rx={6} />
      <path className="gp-new-plus" d="M84 76h8M88 72v8" />
      <rect className="gp-sidebar-line" x={100} y={74} width={52} height={4} rx={2} />
      <path className="gp-arrow gp-arrow--strong" d="M222 76h-38m8-7-8 7 8 7" />
      <path className="gp-spark" d="M214 42v10M209 47h10M236 104v8M232 108h8" />
    </>
  ),
};

export function GuidePictureView({ picture }: { picture: GuidePicture }) {
  return (
    <svg className="guide-picture" viewBox="0 0 280 180" aria-hidden="true">
      {SCENES[picture]}
    </svg>
  );
}
