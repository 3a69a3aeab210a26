import { createContext, useContext, useSyncExternalStore } from "react";
import type { HeldChange } from "../../data/spaces/held-changes.ts";
import type { SpaceList, WorkspaceState } from "./workspace-state.ts";

export const WorkspaceContext = createContext<WorkspaceState | null>(null);

export function useWorkspace(): WorkspaceState {
  const workspace = useContext(WorkspaceContext);
  if (!workspace) throw new Error("useWorkspace outside the workspace");
  return workspace;
}

export function useSpaceList(): SpaceList {
  const workspace = useWorkspace();
  return useSyncExternalStore(
    (changed) => workspace.list.subscribe(changed),
    () => workspace.list.get(),
  );
}

/** The Space changes the service did not take, held until the user decides. */
export function useHeldChanges(): readonly HeldChange[] {
  const { source } = useWorkspace();
  return useSyncExternalStore(
    (changed) => source.held.subscribe(changed),
    () => source.held.get(),
  );
}
