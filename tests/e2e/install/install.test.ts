// `make install` into a prefix of the user's: what it writes, that its desktop entry is valid and
// starts the installed app (whose UI travels inside the executable), that launching from the entry
// again brings the running app's hidden window back, and that uninstalling removes it all.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { launchDesktop, type Desktop } from "../harness/desktop.ts";
import { alive, buildDir, repoRoot, run, waitFor } from "../harness/processes.ts";
import { closeWindow } from "../harness/x11.ts";

const install = path.join(repoRoot, "tools", "install");

// The [Desktop Entry] group's keys and values.
function desktopEntry(file: string): Record<string, string> {
  const lines = readFileSync(file, "utf8").split("\n");
  const entries = lines.filter((l) => /^[A-Za-z]+=/.test(l)).map((l) => l.split(/=(.*)/, 2));
  return Object.fromEntries(entries);
}

function filesUnder(dir: string): string[] {
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((d) => !d.isDirectory())
    .map((d) => path.join(d.parentPath, d.name));
}

describe("installing the app for the user", () => {
  const prefix = mkdtempSync(path.join(tmpdir(), "trovek-prefix-"));
  const binary = path.join(prefix, "bin", "trovek");
  const entry = path.join(prefix, "share", "applications", "com.trovek.app.desktop");
  const icon = path.join(
    prefix,
    "share",
    "icons",
    "hicolor",
    "scalable",
    "apps",
    "com.trovek.app.svg",
  );
  let app: Desktop | undefined;

  afterAll(async () => {
    await app?.stop();
    rmSync(prefix, { recursive: true, force: true });
  });

  it("writes the app, a valid desktop entry that names it, and the entry's icon", async () => {
    await run(install, [buildDir, prefix]);
    expect(filesUnder(prefix).sort()).toEqual([binary, entry, icon].sort());
    expect(statSync(binary).mode & 0o111).not.toBe(0);
    // Fails with its complaints when the entry breaks the freedesktop rules.
    await run("desktop-file-validate", [entry]);
    expect(desktopEntry(entry)).toMatchObject({
      Type: "Application",
      Name: "Trovek",
      Exec: `"${binary}"`,
      Icon: "com.trovek.app",
      StartupWMClass: "trovek",
    });
    expect(readFileSync(icon, "utf8")).toMatch(/^<svg[\s>]/);
  });

  it("starts from the install, and a launch from the entry brings the hidden window back", async () => {
    app = await launchDesktop({ binary });
    expect(await app.session.run("return !!document.getElementById('root');")).toBe(true);
    const main = (await app.window("main"))!;
    // Docks match the window to the entry by its class.
    expect(await run("xprop", ["-id", main.id, "WM_CLASS"])).toContain('"trovek"');

    await closeWindow(main.id);
    await waitFor(
      "the main window to hide",
      async () => (await app!.window("main"))?.mapped === false,
    );
    // The entry's command, as the desktop runs it; it hands over to the running app and ends.
    await run(desktopEntry(entry).Exec.replace(/^"(.*)"$/, "$1"), [], app.env);
    await waitFor(
      "the main window to come back",
      async () => (await app!.window("main"))?.mapped === true,
    );
    expect(alive(app.pid)).toBe(true);
  });

  it("uninstalls every file the install wrote", async () => {
    await run(install, ["--uninstall", buildDir]);
    expect(filesUnder(prefix)).toEqual([]);
  });
});
