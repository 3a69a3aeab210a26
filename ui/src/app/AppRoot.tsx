import "./app-root.css";

export function AppRoot() {
  return (
    <main id="app-root" className="app-root">
      <h1 className="app-root__name">Trovek</h1>
    </main>
  );
}
