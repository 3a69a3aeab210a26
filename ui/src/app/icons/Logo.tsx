// Trovek's mark: a window of panes, the way a Space is laid out, drawn in the accent colour
// with the panes cut out of it.

export function Logo({ size = 24, className }: { size?: number; className?: string }) {
  return (
    <svg
      className={className ? `logo ${className}` : "logo"}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      role="img"
      aria-label="Trovek"
    >
      <rect
        x="1"
        y="1"
        width="22"
        height="22"
        rx="6.5"
        fill="var(--logo-ground, var(--color-accent))"
      />
      <g fill="var(--logo-panes, var(--color-on-accent))">
        <rect x="5" y="5" width="5.5" height="14" rx="1.6" />
        <rect x="12.5" y="5" width="6.5" height="6" rx="1.6" />
        <rect x="12.5" y="13" width="6.5" height="6" rx="1.6" opacity="0.55" />
      </g>
    </svg>
  );
}
