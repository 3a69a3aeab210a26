// The signed-in application: the sidebar beside the open Space, under the routes `/` (the
// first Space, or the empty state) and `/space/:id`; every other path goes to `/`.

import type { User } from "@supabase/auth-js";
import { useEffect, useState } from "react";
import { BrowserRouter, Navigate, Route, Routes, useParams } from "react-router";
import { displayName } from "../../data/session/index.ts";
import { inDesktopHost } from "../../lib/host.ts";
import { accountData } from "../account-data.ts";
import { Logo } from "../icons/Logo.tsx";
import { Sidebar } from "./Sidebar.tsx";
import { SpaceView } from "./SpaceView.tsx";
import { AccountContext, WorkspaceContext, useSpaceList } from "./workspace-context.ts";
import { WorkspaceState } from "./workspace-state.ts";
import "../../styles/controls.css";
import "./workspace.css";

function Home() {
  const list = useSpaceList();
  if (list.state === "loading") return null;
  const first = list.state === "ready" ? list.spaces[0] : undefined;
  if (first) return <Navigate to={`/space/${first.id}`} replace />;
  if (list.state === "failed") return null;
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

export function WorkspaceRoot({ user }: { user: User }) {
  const [account] = useState(() => accountData(user.id));
  const [workspace] = useState(() => new WorkspaceState(account.spaces));
  useEffect(() => workspace.start(), [workspace]);

  return (
    <AccountContext.Provider value={account}>
      <WorkspaceContext.Provider value={workspace}>
        {/* A Space opens in the render the click starts, not in a transition sliced around
          other work, which only made it later. */}
        <BrowserRouter useTransitions={false}>
          <div id="app-root" className={inDesktopHost() ? "workspace in-desktop" : "workspace"}>
            <Sidebar userName={displayName(user)} status={account.status} />
            <main className="workspace__main">
              <Routes>
                <Route path="/" element={<Home />} />
                <Route path="/space/:id" element={<SpaceRoute />} />
                <Route path="*" element={<Navigate to="/" replace />} />
              </Routes>
            </main>
          </div>
        </BrowserRouter>
      </WorkspaceContext.Provider>
    </AccountContext.Provider>
  );
}
