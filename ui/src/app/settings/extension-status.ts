// The extension's status for a view: asked once per change of `recheck`; an answer that comes
// after the view is gone is dropped.

import { useEffect, useState } from "react";
import { extensionStatus, type ExtensionStatus } from "../../data/relay/requests.ts";

/** Null while the first check runs. */
export function useExtensionStatus(recheck: number): ExtensionStatus | null {
  const [status, setStatus] = useState<ExtensionStatus | null>(null);
  useEffect(() => {
    let live = true;
    void extensionStatus().then((found) => live && setStatus(found));
    return () => {
      live = false;
    };
  }, [recheck]);
  return status;
}
