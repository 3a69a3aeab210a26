// The one way the UI reaches the desktop host.
//
// Inside the host a user script defines `window.__TROVEK__` before any page script runs.
// JSON commands go through its `invoke`; raw request bodies and raw byte results go
// through the app's own scheme. Host failures reject with the host's error text, a plain
// string, exactly as the host gave it (WebKit hands a message handler's error text to the
// page wrapped in an Error; it is unwrapped here). Only names the host declares can be called:
// the list is written from the host's own catalogue.

import type { HostCommand } from "./host-commands.ts";

export type { HostCommand } from "./host-commands.ts";

export type WindowLabel = "main" | "back-pill";

/** A JSON command call, as `invoke` makes it; handed to modules that take the host as input. */
export type HostInvoke = (command: HostCommand, args?: Record<string, unknown>) => Promise<unknown>;

interface HostChannel {
  readonly label: string;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  on(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __TROVEK__?: HostChannel;
  }
}

const IPC_BASE = "trovek://localhost/__ipc/";

function channel(): HostChannel | undefined {
  return typeof window === "undefined" ? undefined : window.__TROVEK__;
}

function requireChannel(command: HostCommand): HostChannel {
  const host = channel();
  if (!host)
    throw new Error(`"${command}" needs the Trovek desktop app; this page runs in a browser.`);
  return host;
}

export function inDesktopHost(): boolean {
  return channel() !== undefined;
}

/** The label of the window this page runs in, or null in a plain browser. */
export function windowLabel(): string | null {
  return channel()?.label ?? null;
}

async function call(host: HostChannel, command: HostCommand, args: Record<string, unknown>) {
  try {
    return await host.invoke(command, args);
  } catch (failure) {
    throw failure instanceof Error ? failure.message : failure;
  }
}

export async function invoke<T = unknown>(
  command: HostCommand,
  args: Record<string, unknown> = {},
): Promise<T> {
  return (await call(requireChannel(command), command, args)) as T;
}

async function postToScheme(command: HostCommand, init: RequestInit): Promise<Response> {
  requireChannel(command);
  const response = await fetch(IPC_BASE + encodeURIComponent(command), { method: "POST", ...init });
  if (!response.ok) throw await response.text();
  return response;
}

/** A command whose argument is a raw body (for example file bytes) with request headers. */
export async function invokeRaw<T = unknown>(
  command: HostCommand,
  body: BodyInit,
  headers: Record<string, string> = {},
): Promise<T> {
  const text = await (await postToScheme(command, { body, headers })).text();
  return (text === "" ? undefined : JSON.parse(text)) as T;
}

/** A command whose result is raw bytes rather than JSON. */
export async function invokeBytes(
  command: HostCommand,
  args: Record<string, unknown> = {},
): Promise<Uint8Array> {
  const response = await postToScheme(command, {
    body: JSON.stringify(args),
    headers: { "Content-Type": "application/json" },
  });
  return new Uint8Array(await response.arrayBuffer());
}

const NOT_AVAILABLE = " is not available in this build";

/**
 * Whether a host failure says that this build of the host lacks the command's feature, as a
 * native feature that has not been built yet answers; not a failure of the feature itself.
 */
export function isNotAvailable(failure: unknown): boolean {
  return typeof failure === "string" && failure.endsWith(NOT_AVAILABLE);
}

/**
 * A call to an optional native feature: resolves with nothing when this build lacks the
 * feature; any other failure rejects as it came.
 */
export async function ifAvailable<T>(call: Promise<T>): Promise<T | undefined> {
  try {
    return await call;
  } catch (failure) {
    if (isNotAvailable(failure)) return undefined;
    throw failure;
  }
}

// The host delivers an event to this page once the page has subscribed to it by name;
// several handlers of one event share that one subscription.
interface Subscription {
  handlers: Set<(payload: unknown) => void>;
  off: () => void;
  subscribed: Promise<void>;
}

const subscriptions = new Map<string, Subscription>();

export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<() => Promise<void>> {
  const host = requireChannel("plugin:event|listen");
  const typed = handler as (payload: unknown) => void;
  let subscription = subscriptions.get(event);
  if (!subscription) {
    const handlers = new Set<(payload: unknown) => void>();
    const off = host.on(event, (payload) => {
      for (const each of [...handlers]) each(payload);
    });
    const created: Subscription = {
      handlers,
      off,
      subscribed: call(host, "plugin:event|listen", { event }).then(() => undefined),
    };
    subscriptions.set(event, created);
    created.subscribed.catch(() => {
      if (subscriptions.get(event) === created) subscriptions.delete(event);
      off();
    });
    subscription = created;
  }
  subscription.handlers.add(typed);
  try {
    await subscription.subscribed;
  } catch (error) {
    subscription.handlers.delete(typed);
    throw error;
  }
  return () => unlisten(event, typed);
}

/** Removes one handler; the host subscription ends with the last handler of the event. */
export async function unlisten(event: string, handler: (payload: never) => void): Promise<void> {
  const subscription = subscriptions.get(event);
  if (!subscription || !subscription.handlers.delete(handler as (payload: unknown) => void)) return;
  if (subscription.handlers.size > 0) return;
  subscriptions.delete(event);
  subscription.off();
  await call(requireChannel("plugin:event|unlisten"), "plugin:event|unlisten", { event });
}
