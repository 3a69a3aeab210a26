import { createContext, useContext, useSyncExternalStore } from "react";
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
