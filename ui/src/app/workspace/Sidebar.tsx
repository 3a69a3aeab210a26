// The sidebar: the app's mark, the Spaces as cards (open one at a time, reordered by
// dragging), "New Space", and the account. It shrinks to icons.

import { useRef, useState } from "react";
import { matchPath, useLocation, useNavigate } from "react-router";
import { inDesktopHost } from "../../lib/host.ts";
import { CaretRight, Plus, SidebarPanel } from "../icons/icons.tsx";
import { Logo } from "../icons/Logo.tsx";
import { AccountFooter } from "./AccountFooter.tsx";
import { useCardReorder } from "./card-reorder.ts";
import { readCollapsed, readSpacesOpen, saveCollapsed, saveSpacesOpen } from "./sidebar-prefs.ts";
import { SpaceCard, type SpaceCardActions } from "./SpaceCard.tsx";
import { orderSpaces } from "../../data/spaces/space-order.ts";
import { useStableMethods } from "./stable-methods.ts";
import type { TabRef } from "../../data/spaces/tabs.ts";
import { startWindowDrag } from "./window-drag.ts";
import { useHeldChanges, useSpaceList, useWorkspace } from "./workspace-context.ts";
import { HeldChanges, madeInSidebar } from "./HeldChanges.tsx";
import { SyncStatus } from "./SyncStatus.tsx";
import type { Observable } from "../../lib/observable.ts";
import type { SyncFacts } from "../../data/sync/status.ts";

function initial(name: string): string {
  return [...name.trim()][0]?.toUpperCase() ?? "·";
}

export interface SidebarProps {
  userName: string;
  status: Observable<SyncFacts>;
  onOpenSettings(): void;
  /** Changes each time the first-run guide ends: "New Space" then points at itself. */
  pointAtNewSpace: number;
}

export function Sidebar({ userName, status, onOpenSettings, pointAtNewSpace }: SidebarProps) {
  const workspace = useWorkspace();
  const list = useSpaceList();
  const held = useHeldChanges().filter(madeInSidebar);
  const navigate = useNavigate();
  const location = useLocation();
  const currentId = matchPath("/space/:id", location.pathname)?.params["id"] ?? null;

  const [collapsed, setCollapsed] = useState(readCollapsed);
  const [spacesOpen, setSpacesOpen] = useState(readSpacesOpen);
  const [openCard, setOpenCard] = useState<string | null>(currentId);
  const [creating, setCreating] = useState(false);
  const cardList = useRef<HTMLUListElement>(null);

  // Arriving at a Space opens its card, in the same render that shows the Space.
  const [arrivedAt, setArrivedAt] = useState(currentId);
  if (currentId !== arrivedAt) {
    setArrivedAt(currentId);
    if (currentId) setOpenCard(currentId);
  }

  const spaces = list.state === "ready" ? list.spaces : [];

  const reorder = useCardReorder({
    list: cardList,
    onReorder: (ids) => {
      const reordered = orderSpaces(spaces, ids);
      const write = () => workspace.source.reorderSpaces(ids);
      workspace
        .change(() => workspace.arrange(reordered), write)
        .catch((error) => {
          console.warn("Could not reorder the Spaces:", error);
          void workspace.reload();
        });
    },
  });

  const collapse = (value: boolean) => {
    setCollapsed(value);
    saveCollapsed(value);
  };

  const openTab = (spaceId: string, tab: TabRef) => {
    const view = workspace.views.get(spaceId);
    if (view) {
      view.openTab(tab);
      return;
    }
    workspace.pendingOpen.set(spaceId, tab);
    navigate(`/space/${spaceId}`);
  };

  const manage = (spaceId: string) => {
    const view = workspace.views.get(spaceId);
    if (view) {
      view.openManage();
      return;
    }
    workspace.pendingManage.add(spaceId);
    navigate(`/space/${spaceId}`);
  };

  const rename = (spaceId: string, name: string) => {
    const before = spaces.find((space) => space.id === spaceId);
    if (!before) return;
    const write = () => workspace.source.renameSpace(spaceId, name);
    workspace
      .change(() => workspace.put({ ...before, name }), write)
      .catch((error) => {
        console.warn("Could not rename the Space:", error);
        workspace.put(before);
      });
  };

  const cardActions = useStableMethods<SpaceCardActions>({
    head: (spaceId) => {
      if (spaceId === currentId) setOpenCard(openCard === spaceId ? null : spaceId);
      else navigate(`/space/${spaceId}`);
    },
    toggle: (spaceId) => setOpenCard(openCard === spaceId ? null : spaceId),
    rename,
    openTab,
    manage,
    pointerDown: (event, spaceId) => reorder.onPointerDown(event, spaceId),
  });

  const desktop = inDesktopHost();

  return (
    <nav
      className={["sidebar", collapsed ? "is-collapsed" : "", desktop ? "in-desktop" : ""].join(
        " ",
      )}
      aria-label="Spaces"
    >
      <div className="sidebar__top" onMouseDown={startWindowDrag}>
        <Logo size={22} className="sidebar__logo" />
        {!collapsed && <span className="sidebar__wordmark">Trovek</span>}
        <button
          type="button"
          className="icon-button sidebar__collapse"
          aria-label={collapsed ? "Expand sidebar" : "Collapse sidebar"}
          title={collapsed ? "Expand sidebar" : "Collapse sidebar"}
          onClick={() => collapse(!collapsed)}
        >
          <SidebarPanel size={16} />
        </button>
      </div>

      {collapsed ? (
        <div className="sidebar__icons">
          {spaces.map((space) => (
            <button
              key={space.id}
              type="button"
              className={space.id === currentId ? "sidebar__icon is-current" : "sidebar__icon"}
              aria-label={space.name}
              title={space.name}
              onClick={() => navigate(`/space/${space.id}`)}
            >
              {initial(space.name)}
            </button>
          ))}
          <button
            type="button"
            className="sidebar__icon sidebar__icon--new"
            aria-label="New Space"
            title="New Space"
            onClick={() => {
              collapse(false);
              setSpacesOpen(true);
              setCreating(true);
            }}
          >
            <Plus size={16} />
          </button>
        </div>
      ) : (
        <div className="sidebar__scroll">
          <button
            type="button"
            className={spacesOpen ? "sidebar__section is-open" : "sidebar__section"}
            aria-expanded={spacesOpen}
            onClick={() => {
              saveSpacesOpen(!spacesOpen);
              setSpacesOpen(!spacesOpen);
            }}
          >
            <CaretRight size={12} />
            <span>Your Spaces</span>
            {list.state === "ready" && <span className="sidebar__count">{spaces.length}</span>}
          </button>
          {spacesOpen && (
            <>
              <ul ref={cardList} className="space-cards">
                {spaces.map((space) => (
                  <SpaceCard
                    key={space.id}
                    space={space}
                    current={space.id === currentId}
                    open={openCard === space.id}
                    actions={cardActions}
                  />
                ))}
              </ul>
              <HeldChanges changes={held} />
              {list.state === "failed" && (
                <p className="sidebar__note">
                  Your Spaces could not be loaded.{" "}
                  <button
                    type="button"
                    className="link-button"
                    onClick={() => void workspace.reload()}
                  >
                    Try again
                  </button>
                </p>
              )}
              {creating ? (
                <NewSpaceInput onDone={() => setCreating(false)} />
              ) : (
                <button
                  key={pointAtNewSpace}
                  type="button"
                  className={pointAtNewSpace > 0 ? "sidebar__new is-pointing" : "sidebar__new"}
                  onClick={() => setCreating(true)}
                >
                  <Plus size={14} />
                  <span>New Space</span>
                </button>
              )}
            </>
          )}
        </div>
      )}

      <SyncStatus facts={status} compact={collapsed} />
      <AccountFooter name={userName} compact={collapsed} onOpenSettings={onOpenSettings} />
    </nav>
  );
}

/** "New Space" as an input: Enter creates, Escape or leaving it empty cancels. */
function NewSpaceInput({ onDone }: { onDone(): void }) {
  const workspace = useWorkspace();
  const navigate = useNavigate();
  const [name, setName] = useState("");
  const [failed, setFailed] = useState(false);
  const [busy, setBusy] = useState(false);

  const create = async () => {
    const trimmed = name.trim();
    if (trimmed === "" || busy) return;
    setBusy(true);
    try {
      const space = await workspace.source.createSpace(trimmed);
      workspace.put(space);
      onDone();
      navigate(`/space/${space.id}`);
    } catch (error) {
      console.warn("Could not create the Space:", error);
      setFailed(true);
      setBusy(false);
    }
  };

  return (
    <div className="sidebar__new-form">
      <input
        className="sidebar__new-input"
        placeholder="Space name..."
        aria-label="Space name"
        autoFocus
        value={name}
        disabled={busy}
        onChange={(event) => {
          setName(event.target.value);
          setFailed(false);
        }}
        onBlur={() => {
          if (name.trim() === "") onDone();
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter") void create();
          else if (event.key === "Escape") onDone();
        }}
      />
      {failed && <p className="sidebar__note">The Space could not be made. Try again.</p>}
    </div>
  );
}
