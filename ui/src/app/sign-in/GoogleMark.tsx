// The Google "G": four arcs of a ring in Google's colours, open at the upper right, with
// the blue bar reaching in to the centre.

const CENTRE = 12;
const RADIUS = 7.6;
const STROKE = 3.4;

function point(degrees: number): string {
  const angle = (degrees * Math.PI) / 180;
  const x = CENTRE + RADIUS * Math.cos(angle);
  const y = CENTRE - RADIUS * Math.sin(angle);
  return `${x.toFixed(3)} ${y.toFixed(3)}`;
}

/** An arc drawn anticlockwise from one angle to another (degrees, 0 at the right). */
function arc(from: number, to: number): string {
  const large = to - from > 180 ? 1 : 0;
  return `M ${point(from)} A ${RADIUS} ${RADIUS} 0 ${large} 0 ${point(to)}`;
}

const SEGMENTS: [string, number, number][] = [
  ["#EA4335", 42, 140],
  ["#FBBC05", 140, 218],
  ["#34A853", 218, 322],
  ["#4285F4", 322, 362],
];

export function GoogleMark() {
  return (
    <svg className="google-mark" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
      {SEGMENTS.map(([colour, from, to]) => (
        <path key={colour} d={arc(from, to)} fill="none" stroke={colour} strokeWidth={STROKE} />
      ))}
      <rect
        x={CENTRE}
        y={CENTRE - STROKE / 2}
        width={RADIUS + STROKE / 2}
        height={STROKE}
        fill="#4285F4"
      />
    </svg>
  );
}
