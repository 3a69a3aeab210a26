// Asking the companion browser extension to open tabs. In the desktop host the request goes
// through the host's relay, waking the browser once when the extension is not connected; in a
// Chrome page it goes straight to the extension by runtime messaging; anywhere else it fails
// at once. Every answer is true or false: false tells the caller to open the tabs itself.

import { EXTENSION_IDS } from "../config.ts";
import { inDesktopHost, invoke, type HostCommand } from "../../lib/host.ts";

/** One tab of a window to open; `groupName` null for the window's ungrouped tabs. */
export interface TabEntry {
  url: string;
  groupName: string | null;
}

/** Which saved window of which Space an opened browser window stands for. */
export interface WindowLink {
  spaceId: string;
  windowId: string;
}

export type ExtensionStatus = "connected" | "missing" | "unknown";

/** How long one identifier has to answer a direct message. */
const EXTENSION_ANSWER_MS = 6_000;
/** How long a woken browser has to bring its extension to the relay. */
const WAKE_WAIT_MS = 10_000;

interface ChromeRuntime {
  sendMessage?: (id: string, message: unknown, answer: (reply?: unknown) => void) => void;
  lastError?: unknown;
}

function chromeRuntime(): ChromeRuntime | undefined {
  return (globalThis as { chrome?: { runtime?: ChromeRuntime } }).chrome?.runtime;
}

/** Only the boolean true counts: the text "true" or a 1 is a refusal. */
function isOk(answer: unknown): boolean {
  return typeof answer === "object" && answer !== null && "ok" in answer && answer.ok === true;
}

async function exactlyTrue(command: HostCommand, args: Record<string, unknown>): Promise<boolean> {
  try {
    return (await invoke(command, args)) === true;
  } catch {
    return false;
  }
}

/**
 * A relay request through the host. When the extension does not take it, the host wakes the
 * browser; only a browser it really started gets the wait and a second try.
 */
async function askHost(command: HostCommand, args: Record<string, unknown>): Promise<boolean> {
  if (await exactlyTrue(command, args)) return true;
  if (!(await exactlyTrue("wake_browser", {}))) return false;
  if (!(await exactlyTrue("relay_wait_connected", { timeoutMs: WAKE_WAIT_MS }))) return false;
  return exactlyTrue(command, args);
}

function messageOne(id: string, message: unknown, timeoutMs: number): Promise<unknown> {
  return new Promise((settle) => {
    const runtime = chromeRuntime();
    if (typeof runtime?.sendMessage !== "function") {
      settle(null);
      return;
    }
    // Whichever comes first wins; a late callback finds the promise settled.
    const timer = setTimeout(() => settle(null), timeoutMs);
    try {
      runtime.sendMessage(id, message, (reply) => {
        clearTimeout(timer);
        // Reading lastError is also what keeps Chrome from reporting it as unchecked.
        settle(chromeRuntime()?.lastError ? null : (reply ?? null));
      });
    } catch {
      clearTimeout(timer);
      settle(null);
    }
  });
}

/** Messages each identifier in turn; the first answer given, or null when none answers. */
export async function askExtension(message: unknown): Promise<unknown> {
  for (const id of EXTENSION_IDS) {
    const answer = await messageOne(id, message, EXTENSION_ANSWER_MS);
    if (answer) return answer;
  }
  return null;
}

/** Opens the URLs as tabs of the browser. */
export async function openAll(urls: readonly string[]): Promise<boolean> {
  if (inDesktopHost()) return askHost("relay_open_all", { urls });
  return isOk(await askExtension({ type: "open-all", urls }));
}

/** Opens the tabs as one browser window, grouped by their group names. */
export async function openGeneral(
  tabs: readonly TabEntry[],
  link: WindowLink | null = null,
): Promise<boolean> {
  if (inDesktopHost()) return askHost("relay_open_general", { tabs, link });
  return isOk(await askExtension({ type: "open-general", tabs, link }));
}

/** Whether the extension is connected to the relay now; a plain browser cannot tell. */
export async function extensionStatus(): Promise<ExtensionStatus> {
  if (!inDesktopHost()) return "unknown";
  try {
    return (await invoke("relay_wait_connected", { timeoutMs: 0 })) === true
      ? "connected"
      : "missing";
  } catch (error) {
    console.warn("Could not ask the relay about the extension:", error);
    return "unknown";
  }
}
