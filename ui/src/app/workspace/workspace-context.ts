import { createContext, useContext, useSyncExternalStore } from "react";
import type { AccountData } from "../account-data.ts";
import type { HeldChange } from "../../data/spaces/held-changes.ts";
import type { SpaceList, WorkspaceState } from "./workspace-state.ts";

export const WorkspaceContext = createContext<WorkspaceState | null>(null);

export function useWorkspace(): WorkspaceState {
  const workspace = useContext(WorkspaceContext);
  if (!workspace) throw new Error("useWorkspace outside the workspace");
  return workspace;
}

/** The signed-in account's data, for tab contents that read and change more than the Space. */
export const AccountContext = createContext<AccountData | null>(null);

export function useAccount(): AccountData {
  const account = useContext(AccountContext);
  if (!account) throw new Error("useAccount outside the workspace");
  return account;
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
