// Stands in for the back pill until the pill itself is built; it paints nothing.
export function PillPage() {
  return <div id="pill-root" />;
}
