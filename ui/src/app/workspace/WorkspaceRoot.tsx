// The signed-in application: the sidebar beside the open Space, under the routes `/` (the
// first Space, the first-run guide, or the empty state) and `/space/:id`; every other path,
// `/settings` too, goes to `/`. Settings opens over it with Ctrl+, or from the sidebar.

import type { User } from "@supabase/auth-js";
import { useEffect, useState } from "react";
import { BrowserRouter, Navigate, Route, Routes, useParams } from "react-router";
import {
  calendarSettings,
  displayName,
  loadSettings,
  saveSetting,
} from "../../data/session/index.ts";
import { inDesktopHost } from "../../lib/host.ts";
import { accountData } from "../account-data.ts";
import { CalendarCorner } from "../calendar/CalendarDrawer.tsx";
import { Guide, GuideDialog } from "../guide/Guide.tsx";
import { Logo } from "../icons/Logo.tsx";
import type { SectionId } from "../settings/settings-rows.ts";
import { SettingsDialog } from "../settings/SettingsDialog.tsx";
import { Sidebar } from "./Sidebar.tsx";
import { SpaceView } from "./SpaceView.tsx";
import { AccountContext, WorkspaceContext, useSpaceList } from "./workspace-context.ts";
import { WorkspaceState } from "./workspace-state.ts";
import "../../styles/controls.css";
import "./workspace.css";

/** Whether this account has closed the first-run guide; null until known. */
function useGuideSeen(): [boolean | null, () => void] {
  const [seen, setSeen] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    loadSettings().then(
      (settings) => live && setSeen(settings["guide_seen"] === "1"),
      (error: unknown) => {
        // Without the settings, the quiet empty state is the safer guess.
        console.warn("Could not read whether the guide was seen:", error);
        if (live) setSeen(true);
      },
    );
    return () => {
      live = false;
    };
  }, []);
  const finish = () => {
    setSeen(true);
    saveSetting("guide_seen", "1").catch((error: unknown) =>
      console.warn("Could not keep that the guide was seen:", error),
    );
  };
  return [seen, finish];
}

function Home({ onGuideDone }: { onGuideDone(): void }) {
  const list = useSpaceList();
  const [guideSeen, finishGuide] = useGuideSeen();
  if (list.state === "loading") return null;
  const first = list.state === "ready" ? list.spaces[0] : undefined;
  if (first) return <Navigate to={`/space/${first.id}`} replace />;
  if (list.state === "failed" || guideSeen === null) return null;
  if (!guideSeen) {
    return (
      <div className="workspace-guide">
        <Guide
          firstRun
          onDone={() => {
            finishGuide();
            onGuideDone();
          }}
        />
      </div>
    );
  }
  return (
    <div className="workspace-empty">
      <Logo size={44} className="workspace-empty__mark" />
      <h2>No Spaces yet</h2>
      <p>Use "New Space" in the sidebar to make your first one.</p>
    </div>
  );
}

function SpaceRoute() {
  const { id } = useParams();
  return id ? <SpaceView key={id} spaceId={id} /> : <Navigate to="/" replace />;
}

type Overlay = { kind: "settings"; section?: SectionId } | { kind: "guide" } | null;

export function WorkspaceRoot({ user }: { user: User }) {
  const [account] = useState(() => accountData(user.id));
  const [workspace] = useState(() => new WorkspaceState(account.spaces));
  const [overlay, setOverlay] = useState<Overlay>(null);
  // Counts the guides finished, so that each one points at "New Space" afresh.
  const [pointAtNewSpace, setPointAtNewSpace] = useState(0);
  useEffect(() => workspace.start(), [workspace]);

  useEffect(() => {
    const key = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key !== ",") return;
      event.preventDefault();
      setOverlay({ kind: "settings" });
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, []);

  return (
    <AccountContext.Provider value={account}>
      <WorkspaceContext.Provider value={workspace}>
        {/* A Space opens in the render the click starts, not in a transition sliced around
          other work, which only made it later. */}
        <BrowserRouter useTransitions={false}>
          <div id="app-root" className={inDesktopHost() ? "workspace in-desktop" : "workspace"}>
            <Sidebar
              userName={displayName(user)}
              status={account.status}
              onOpenSettings={() => setOverlay({ kind: "settings" })}
              pointAtNewSpace={pointAtNewSpace}
            />
            <main className="workspace__main">
              <Routes>
                <Route
                  path="/"
                  element={<Home onGuideDone={() => setPointAtNewSpace((count) => count + 1)} />}
                />
                <Route path="/space/:id" element={<SpaceRoute />} />
                <Route path="*" element={<Navigate to="/" replace />} />
              </Routes>
            </main>
            <CalendarCorner
              source={account.calendar}
              spaces={account.spaces}
              settings={calendarSettings()}
            />
            {overlay?.kind === "settings" && (
              <SettingsDialog
                user={user}
                section={overlay.section}
                onClose={() => setOverlay(null)}
                onOpenGuide={() => setOverlay({ kind: "guide" })}
              />
            )}
            {overlay?.kind === "guide" && (
              <GuideDialog
                onClose={() => setOverlay(null)}
                onSettings={() => setOverlay({ kind: "settings", section: "general" })}
              />
            )}
          </div>
        </BrowserRouter>
      </WorkspaceContext.Provider>
    </AccountContext.Provider>
  );
}
