// One open Space: its pane tree of tab bars and contents. Tab contents live in hosts that
// outlast moves between panes; the tree is saved after a pause when tabs are shown,
// resized or dragged, and at once when tabs are opened, closed or removed.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useNavigate } from "react-router";
import { ConfigEdits } from "./config-edits.ts";
import { ManageSpaceDialog } from "./ManageSpaceDialog.tsx";
import {
  activateTab,
  allLeaves,
  allTabs,
  findLeafWithTab,
  moveTabToBar,
  moveTabToEdge,
  setSizes,
  type PaneNode,
  type Side,
} from "../../data/spaces/pane-tree.ts";
import { PaneTreeView, type PaneActions } from "./Panes.tsx";
import type { SpaceRecord } from "../../data/spaces/space-record.ts";
import {
  ActivationMemory,
  closeTab,
  dropTab,
  followItem,
  followItems,
  openBuiltIn,
  openItem,
  openItemTabs,
  reconcileBuiltInTabs,
  showRemembered,
  type TabState,
} from "./space-tabs.ts";
import { tabKind } from "../tab-kinds/registry.ts";
import { TabContent } from "./tab-contents.tsx";
import { isBuiltInTab, itemKindOf, itemTabId, type TabRef } from "../../data/spaces/tabs.ts";
import { useAccount, useHeldChanges, useWorkspace } from "./workspace-context.ts";
import { HeldChanges, madeInSidebar } from "./HeldChanges.tsx";

const LAYOUT_SAVE_DELAY_MS = 800;

type Save = "none" | "later" | "now";

/** Remembers the scroll positions inside a host so they come back when it is shown again. */
function scrollMemory(host: HTMLElement): () => void {
  const positions = new Map<Element, [number, number]>();
  host.addEventListener(
    "scroll",
    (event) => {
      const el = event.target as Element;
      positions.set(el, [el.scrollTop, el.scrollLeft]);
    },
    true,
  );
  return () => {
    for (const [el, [top, left]] of positions) {
      if (!host.contains(el)) positions.delete(el);
      else if (el.scrollTop !== top || el.scrollLeft !== left) {
        el.scrollTop = top;
        el.scrollLeft = left;
      }
    }
  };
}

interface Host {
  el: HTMLDivElement;
  restore(): void;
}

export function SpaceView({ spaceId }: { spaceId: string }) {
  const workspace = useWorkspace();
  const { source } = workspace;
  const { notes } = useAccount();
  const navigate = useNavigate();
  const [space, setSpace] = useState<SpaceRecord | null>(() => source.cached(spaceId));
  const [manageOpen, setManageOpen] = useState(false);
  const held = useHeldChanges().filter(
    (change) => change.spaceId === spaceId && !madeInSidebar(change),
  );

  // The newest local record, for handlers that run between renders.
  const local = useRef(space);
  // The copy last received, to tell what a newer copy changed.
  const base = useRef(space);
  const [edits] = useState(() => new ConfigEdits());
  const [memory] = useState(() => new ActivationMemory());
  const activeLeaf = useRef<string | null>(null);
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hosts = useRef(new Map<string, Host>());
  const slots = useRef(new Map<string, HTMLElement>());
  const parking = useRef<HTMLDivElement>(null);
  const everShown = useRef(new Set<string>());
  const dragFrom = useRef<{ leafId: string; tabId: string } | null>(null);

  const sendLayout = (fields: "layout" | "both") => {
    const now = local.current;
    if (!now) return;
    const body =
      fields === "both"
        ? { layout: now.layout, closed_tabs: now.closed_tabs }
        : { layout: now.layout };
    source
      .saveTabs(spaceId, body)
      .catch((error) => console.warn("Could not save the tabs:", error));
  };

  const cancelDelayedSave = () => {
    if (saveTimer.current === null) return false;
    clearTimeout(saveTimer.current);
    saveTimer.current = null;
    return true;
  };

  /** Shows a new local record and saves its tabs as told. */
  const commit = (next: SpaceRecord, save: Save) => {
    local.current = next;
    setSpace(next);
    workspace.put(next);
    if (save === "now") {
      cancelDelayedSave();
      sendLayout("both");
    } else if (save === "later") {
      cancelDelayedSave();
      saveTimer.current = setTimeout(() => {
        saveTimer.current = null;
        sendLayout("layout");
      }, LAYOUT_SAVE_DELAY_MS);
    }
  };

  const changeTabs = (change: (state: TabState) => TabState, save: Save) => {
    const now = local.current;
    if (!now) return;
    const next = change({ layout: now.layout, closed_tabs: now.closed_tabs });
    if (next.layout === now.layout && next.closed_tabs === now.closed_tabs) return;
    for (const leaf of allLeaves(next.layout)) memory.note(leaf.id, leaf.activeTab);
    commit({ ...now, ...next }, save);
  };

  const changeLayout = (change: (layout: PaneNode | null) => PaneNode | null, save: Save) =>
    changeTabs((state) => ({ ...state, layout: change(state.layout) }), save);

  /** Takes in a copy read from the source, keeping what is being edited here. */
  const receive = (incoming: SpaceRecord, stamp: number) => {
    const now = local.current;
    const before = base.current;
    base.current = incoming;
    if (!now || !before) {
      memory.noteShown(incoming.layout);
      local.current = incoming;
      setSpace(incoming);
      workspace.put(incoming);
      return;
    }
    const tabs = reconcileBuiltInTabs(now, before, incoming);
    const configs = edits.reconcile(now.space_configs, incoming.space_configs, stamp);
    const tabsChanged = tabs.layout !== now.layout || tabs.closed_tabs !== now.closed_tabs;
    commit(
      { ...incoming, layout: tabs.layout, closed_tabs: tabs.closed_tabs, space_configs: configs },
      tabsChanged ? "later" : "none",
    );
  };

  // Load, and follow changes made elsewhere.
  useEffect(() => {
    memory.noteShown(local.current?.layout ?? null);
    let alive = true;
    const load = async () => {
      const stamp = edits.stamp();
      try {
        const incoming = await source.space(spaceId);
        if (!alive) return;
        if (incoming) receive(incoming, stamp);
        else navigate("/", { replace: true });
      } catch (error) {
        console.warn("Could not load the Space:", error);
      }
    };
    void load();
    const stop = source.subscribe((ids) => {
      if (ids === null || ids.has(spaceId)) void load();
    });
    return () => {
      alive = false;
      stop();
      // A layout change still waiting goes out now rather than being lost.
      if (cancelDelayedSave()) sendLayout("layout");
    };
  }, [spaceId]);

  const openTab = (tab: TabRef) => {
    if (itemKindOf(tab.id) !== null) {
      changeTabs((state) => openItem(state, tab, activeLeaf.current), "now");
    } else {
      changeTabs((state) => openBuiltIn(state, tab, activeLeaf.current), "now");
    }
    activeLeaf.current = findLeafWithTab(local.current?.layout ?? null, tab.id)?.id ?? null;
  };

  // The sidebar reaches this view through the registry; a tab it asked for before the view
  // was mounted is waiting for it.
  const handle = useRef({ openTab, openManage: () => setManageOpen(true) });
  handle.current = { openTab, openManage: () => setManageOpen(true) };
  const loaded = space !== null;
  useEffect(() => {
    if (!loaded) return;
    const entry = {
      openTab: (tab: TabRef) => handle.current.openTab(tab),
      openManage: () => handle.current.openManage(),
    };
    workspace.views.set(spaceId, entry);
    const pending = workspace.pendingOpen.get(spaceId);
    workspace.pendingOpen.delete(spaceId);
    if (pending) openTab(pending);
    if (workspace.pendingManage.delete(spaceId)) setManageOpen(true);
    return () => {
      if (workspace.views.get(spaceId) === entry) workspace.views.delete(spaceId);
    };
  }, [spaceId, loaded]);

  // Note tabs follow their notes: relabelled on a rename, closed once the note is gone, and
  // checked against the Space's notes on load and whenever the list is read again.
  useEffect(() => {
    if (!loaded) return;
    let alive = true;
    const check = async () => {
      const checked = openItemTabs(local.current ?? { layout: null, closed_tabs: [] }, "note");
      if (checked.size === 0) return;
      try {
        const list = await notes.notes(spaceId);
        if (!alive) return;
        const labels = new Map(list.map((note) => [note.id, note.title ?? ""]));
        changeTabs((state) => followItems(state, "note", labels, checked, memory), "now");
      } catch (error) {
        console.warn("Could not check the open notes:", error);
      }
    };
    void check();
    const stop = notes.onNotes(spaceId, (change) => {
      if (change.event === "resync") void check();
      else if (change.event === "deleted") {
        const tabId = itemTabId("note", change.id);
        changeTabs((state) => followItem(state, tabId, null, memory), "now");
      } else if (change.event === "updated" && typeof change.fields.title === "string") {
        const tabId = itemTabId("note", change.id);
        const label = change.fields.title;
        changeTabs((state) => followItem(state, tabId, label, memory), "later");
      }
    });
    return () => {
      alive = false;
      stop();
    };
  }, [spaceId, loaded]);

  const changeConfig = (key: string, value: unknown) => {
    const now = local.current;
    if (!now) return;
    const previous = now.space_configs[key];
    const space_configs = { ...now.space_configs };
    if (value === null || value === undefined) delete space_configs[key];
    else space_configs[key] = value;
    commit({ ...now, space_configs }, "none");
    const send = tabKind(key)?.sendConfig;
    const sent = send
      ? send(source, spaceId, previous, value)
      : source.setTabConfig(spaceId, key, value ?? null);
    if (!sent) return;
    const finish = edits.begin(key);
    sent.catch((error) => console.warn("Could not save the tab's changes:", error)).finally(finish);
  };

  const removeFromSpace = (tabId: string) => {
    const now = local.current;
    if (!now) return;
    const state = dropTab(now, tabId);
    const space_configs = { ...now.space_configs };
    delete space_configs[tabId];
    commit({ ...now, ...state, space_configs }, "none");
    const finish = edits.begin(tabId);
    source
      .removeTab(spaceId, tabId)
      .catch((error) => console.warn("Could not remove the tab:", error))
      .finally(finish);
  };

  const deleteSpace = () => {
    const remaining = workspace.list.get();
    const next =
      remaining.state === "ready" ? remaining.spaces.find((s) => s.id !== spaceId) : undefined;
    cancelDelayedSave();
    const write = () => source.deleteSpace(spaceId);
    workspace
      .change(() => workspace.drop(spaceId), write)
      .catch((error) => {
        console.warn("Could not delete the Space:", error);
        void workspace.reload();
      });
    navigate(next ? `/space/${next.id}` : "/", { replace: true });
  };

  const actions: PaneActions = {
    activate: (leafId, tabId) => {
      activeLeaf.current = leafId;
      changeLayout((layout) => activateTab(layout, leafId, tabId), "later");
    },
    focusLeaf: (leafId) => (activeLeaf.current = leafId),
    close: (tabId) => changeTabs((state) => closeTab(state, tabId, memory), "now"),
    dragStart: (leafId, tabId) => {
      const leaf = findLeafWithTab(local.current?.layout ?? null, tabId);
      dragFrom.current = { leafId, tabId: leaf?.activeTab ?? tabId };
      actions.activate(leafId, tabId);
    },
    dragCancel: () => {
      // The source pane shows what it showed before.
      const from = dragFrom.current;
      dragFrom.current = null;
      if (from) actions.activate(from.leafId, from.tabId);
    },
    dropOnBar: (tabId, leafId, index) => {
      const from = findLeafWithTab(local.current?.layout ?? null, tabId);
      activeLeaf.current = leafId;
      changeLayout((layout) => {
        const moved = moveTabToBar(layout, tabId, leafId, index);
        return from && from.id !== leafId ? showRemembered(moved, from.id, memory) : moved;
      }, "later");
    },
    dropOnEdge: (tabId, leafId, side: Side) => {
      const from = findLeafWithTab(local.current?.layout ?? null, tabId);
      changeLayout((layout) => {
        const moved = moveTabToEdge(layout, tabId, leafId, side);
        return from ? showRemembered(moved, from.id, memory) : moved;
      }, "later");
      activeLeaf.current = findLeafWithTab(local.current?.layout ?? null, tabId)?.id ?? null;
    },
    resize: (splitId, sizes) => changeLayout((layout) => setSizes(layout, splitId, sizes), "later"),
    registerSlot: (leafId, el) => {
      if (el) slots.current.set(leafId, el);
      else slots.current.delete(leafId);
    },
    openManage: () => setManageOpen(true),
  };

  const layout = space?.layout ?? null;
  const tabs = useMemo(() => allTabs(layout), [layout]);
  for (const leaf of allLeaves(layout)) everShown.current.add(leaf.activeTab);

  const hostFor = (tabId: string): Host => {
    let host = hosts.current.get(tabId);
    if (!host) {
      const el = document.createElement("div");
      el.className = "tab-host";
      el.dataset["tab"] = tabId;
      host = { el, restore: scrollMemory(el) };
      hosts.current.set(tabId, host);
    }
    return host;
  };

  // Each pane shows its active tab's host; the other hosts wait out of sight, still mounted.
  useLayoutEffect(() => {
    const inTree = new Set(tabs.map((tab) => tab.id));
    for (const [tabId, host] of hosts.current) {
      if (!inTree.has(tabId)) {
        host.el.remove();
        hosts.current.delete(tabId);
      }
    }
    const shown = new Set<string>();
    for (const leaf of allLeaves(layout)) {
      const slot = slots.current.get(leaf.id);
      const host = hosts.current.get(leaf.activeTab);
      if (!slot || !host) continue;
      shown.add(leaf.activeTab);
      if (host.el.parentElement !== slot) {
        slot.appendChild(host.el);
        host.restore();
      }
    }
    for (const [tabId, host] of hosts.current) {
      if (!shown.has(tabId) && host.el.parentElement !== parking.current) {
        parking.current?.appendChild(host.el);
      }
    }
  });

  if (!space) return <div className="space-view space-view--loading" />;

  const portals: ReactNode[] = tabs
    .filter((tab) => isBuiltInTab(tab.id) || everShown.current.has(tab.id))
    .map((tab) =>
      createPortal(
        <TabContent
          spaceId={spaceId}
          tab={tab}
          config={space.space_configs[tab.id]}
          onConfigChange={(value) => changeConfig(tab.id, value)}
          active={findLeafWithTab(layout, tab.id)?.activeTab === tab.id}
          openItem={(kind, id, label) => openTab({ id: itemTabId(kind, id), label })}
        />,
        hostFor(tab.id).el,
        tab.id,
      ),
    );

  return (
    <div className="space-view">
      <HeldChanges changes={held} />
      {layout ? (
        <PaneTreeView layout={layout} actions={actions} />
      ) : (
        <div className="nothing-open">
          <h2>Nothing open</h2>
          <p>Click a tab or use "Manage Space" in the sidebar to open something here.</p>
        </div>
      )}
      <div ref={parking} className="tab-parking" hidden />
      {portals}
      {manageOpen && (
        <ManageSpaceDialog
          space={space}
          source={source}
          onAdd={openTab}
          onRemove={removeFromSpace}
          onDelete={deleteSpace}
          onClose={() => setManageOpen(false)}
        />
      )}
    </div>
  );
}
