// The desktop host as the page sees it, answered from the test process: the channel the
// host's user script defines, with the secret store, the sign-in listener and the opener.
// Secrets live here, so they outlast a reload of the page as they outlast a restart of the app.

import type { BrowserContext } from "playwright-core";

export interface FakeDesktop {
  calls: { command: string; args: Record<string, unknown> }[];
  secrets: Map<string, string>;
  /** Addresses the page asked the host to open. */
  opened: string[];
  /** Commands that fail, each with its error text. */
  failing: Map<string, string>;
  /** Ends the waiting `oauth_listen`: with a code, or failing with the text. */
  finishListening(outcome: { code: string } | { error: string }): void;
  /** Resolves with the opened address once the page has asked to open one. */
  nextOpen(): Promise<string>;
}

export async function fakeDesktop(context: BrowserContext, label = "main"): Promise<FakeDesktop> {
  let listening: { resolve(code: string): void; reject(error: Error): void } | null = null;
  let opening: ((url: string) => void) | null = null;
  const desktop: FakeDesktop = {
    calls: [],
    secrets: new Map(),
    opened: [],
    failing: new Map(),
    finishListening(outcome) {
      const waiting = listening;
      listening = null;
      if ("code" in outcome) waiting?.resolve(outcome.code);
      else waiting?.reject(new Error(outcome.error));
    },
    nextOpen: () => new Promise((resolve) => (opening = resolve)),
  };

  // A thrown Error reaches the page as a rejection with its message, as WebKit passes
  // the host's error text.
  await context.exposeFunction(
    "__fakeHostInvoke",
    async (command: string, args: Record<string, unknown>) => {
      desktop.calls.push({ command, args });
      const failure = desktop.failing.get(command);
      if (failure !== undefined) throw new Error(failure);
      const name = String(args["name"]);
      switch (command) {
        case "secret_get":
          return desktop.secrets.get(name) ?? null;
        case "secret_set":
          desktop.secrets.set(name, String(args["value"]));
          return null;
        case "secret_delete":
          desktop.secrets.delete(name);
          return null;
        case "oauth_listen":
          // A new listener supersedes the one before, as in the host.
          listening?.reject(new Error("sign-in-cancelled"));
          return new Promise<string>((resolve, reject) => (listening = { resolve, reject }));
        case "oauth_cancel":
          desktop.finishListening({ error: "sign-in-cancelled" });
          return null;
        case "plugin:shell|open":
          desktop.opened.push(String(args["path"]));
          opening?.(String(args["path"]));
          return null;
        default:
          // Commands other features own (pill, relay, alerts, link, kept files) just answer.
          return null;
      }
    },
  );
  await context.addInitScript((windowLabel) => {
    type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;
    const call: Invoke = (command, args) =>
      ((window as unknown as Record<string, Invoke>)["__fakeHostInvoke"] as Invoke)(command, args);
    Object.defineProperty(window, "__TROVEK__", {
      value: Object.freeze({
        label: windowLabel,
        invoke: (command: string, args: Record<string, unknown>) => call(command, args ?? {}),
        on: () => () => {},
      }),
    });
  }, label);
  return desktop;
}
