// A stand-in for the desktop host in unit tests: the channel its user script defines and the
// app scheme's raw-body commands, both answered by handlers the test gives. A handler that
// throws a string rejects the call with that text, as the host does.

import { vi } from "vitest";

export interface RawRequest {
  body: Uint8Array;
  headers: Headers;
}

type Handler = (args: Record<string, unknown>, raw?: RawRequest) => unknown;

const IPC = "trovek://localhost/__ipc/";

export function fakeHost(label = "main") {
  const handlers = new Map<string, Handler>();
  const calls: { command: string; args: Record<string, unknown> }[] = [];

  async function answer(command: string, args: Record<string, unknown>, raw?: RawRequest) {
    calls.push({ command, args });
    const handler = handlers.get(command);
    if (!handler) throw `unknown command ${command}`;
    return handler(args, raw);
  }

  const channel = {
    label,
    invoke: async (command: string, args: Record<string, unknown>) => {
      try {
        return await answer(command, args);
      } catch (failure) {
        // WebKit hands the host's error text to the page inside an Error.
        throw new Error(String(failure));
      }
    },
    on: () => () => {},
  };

  const fetch = vi.fn(async (input: string | URL | Request, init: RequestInit = {}) => {
    const url = String(input);
    if (!url.startsWith(IPC)) throw new TypeError(`no network in this test: ${url}`);
    const command = decodeURIComponent(url.slice(IPC.length));
    const headers = new Headers(init.headers);
    const body = new Uint8Array(await new Response(init.body ?? null).arrayBuffer());
    const json = headers.get("content-type")?.startsWith("application/json");
    try {
      const result = json
        ? await answer(command, JSON.parse(new TextDecoder().decode(body)))
        : await answer(command, {}, { body, headers });
      if (result instanceof Uint8Array) return new Response(new Uint8Array(result));
      return new Response(result === undefined || result === null ? "" : JSON.stringify(result));
    } catch (failure) {
      return new Response(String(failure), { status: 500 });
    }
  });

  return {
    handlers,
    calls,
    /** Commands called so far, by name. */
    commands: () => calls.map((call) => call.command),
    install(extraWindow: Record<string, unknown> = {}) {
      vi.stubGlobal("window", { __TROVEK__: channel, ...extraWindow });
      vi.stubGlobal("fetch", fetch);
    },
  };
}
