// The host's command catalogue from outside: as `trovek --commands` prints it, as the main
// window's page finds it, and as it holds the pill window's page to what the pill needs.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { HOST_COMMANDS } from "../../../ui/src/lib/host-commands.ts";
import { appBinary, launchDesktop, type Desktop } from "../harness/desktop.ts";

interface Declared {
  name: string;
  family: string;
  windows: string[];
  registered: boolean;
}

// Without a display: printing the catalogue must not need one.
async function printedCatalogue(): Promise<Declared[]> {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const { stdout } = await promisify(execFile)(appBinary, ["--commands"], {
    env,
    timeout: 20_000,
  });
  return JSON.parse(stdout) as Declared[];
}

describe("the host's commands", () => {
  let app: Desktop;
  let declared: Declared[];

  beforeAll(async () => {
    [app, declared] = await Promise.all([launchDesktop(), printedCatalogue()]);
  });
  afterAll(async () => {
    await app?.stop();
  });

  it("are printed by trovek --commands, the same names the UI is built with", () => {
    expect(declared.map((command) => command.name)).toEqual([...HOST_COMMANDS]);
    for (const command of declared) {
      expect(command, command.name).toMatchObject({
        family: expect.any(String),
        registered: expect.any(Boolean),
      });
      expect(command.windows.length, command.name).toBeGreaterThan(0);
    }
  });

  it("that this build lacks answer so when the main window calls them", async () => {
    const lacking = declared.filter((c) => !c.registered && c.windows.includes("main"));
    for (const { name } of lacking) {
      await expect(app.invoke(name), name).rejects.toThrow(
        `${name} is not available in this build`,
      );
    }
  });

  it("refuses the pill window's page what only the main window may call, naming the window", async () => {
    const main = await app.session.windowHandle();
    let pill: string | null = null;
    for (const handle of await app.session.windowHandles()) {
      await app.session.switchToWindow(handle);
      if ((await app.session.run("return window.__TROVEK__?.label ?? null;")) === "back-pill") {
        pill = handle;
        break;
      }
    }
    try {
      expect(pill, "the pill window's page among the window handles").not.toBeNull();
      const answers = await app.session.run(`
        const ask = (command, args) =>
          window.__TROVEK__.invoke(command, args).then(() => "answered", (e) => e.message);
        const kept = await fetch("trovek://localhost/__ipc/kept_read", {
          method: "POST",
          body: JSON.stringify({ dir: "e2e", name: "blob.bin" }),
          headers: { "content-type": "application/json" },
        });
        return {
          select: await ask("plugin:sql|select", { db: "sqlite:e2e.db", query: "SELECT 1", values: [] }),
          keptRead: [kept.status, await kept.text()],
          listen: await ask("plugin:event|listen", { event: "pill-show" }),
        };
      `);
      expect(answers).toEqual({
        select: "plugin:sql|select is not allowed from the back-pill window",
        keptRead: [400, "kept_read is not allowed from the back-pill window"],
        listen: "answered",
      });
    } finally {
      await app.session.switchToWindow(main);
    }
  });
});
