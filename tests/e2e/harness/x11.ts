// What the X server says about the app's windows (found by their WM_WINDOW_ROLE, which the host
// sets to the window label).
import { run, tryRun, waitFor } from "./processes.ts";

export interface WindowInfo {
  id: string;
  title: string;
  width: number;
  height: number;
  mapped: boolean;
}

export async function windowByRole(pid: number, role: string): Promise<WindowInfo | null> {
  const ids =
    (await tryRun("xdotool", ["search", "--all", "--pid", String(pid), "--class", "trovek"])) ?? "";
  for (const id of ids.split("\n").filter(Boolean)) {
    const props = (await tryRun("xprop", ["-id", id, "WM_WINDOW_ROLE", "_NET_WM_NAME"])) ?? "";
    if (!props.includes(`WM_WINDOW_ROLE(STRING) = "${role}"`)) continue;
    const info = await run("xwininfo", ["-id", id]);
    const num = (label: string) => Number(new RegExp(`${label}:\\s+(\\d+)`).exec(info)?.[1] ?? NaN);
    return {
      id,
      title: /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"/.exec(props)?.[1] ?? "",
      width: num("Width"),
      height: num("Height"),
      mapped: /Map State:\s+IsViewable/.test(info),
    };
  }
  return null;
}

export async function closeWindow(id: string) {
  // Asks the window manager to close it, as the title bar's close button does.
  await run("wmctrl", ["-i", "-c", id]);
}

export async function pressKeys(id: string, keys: string) {
  // The window manager may refuse while it is still busy with an earlier focus change.
  await waitFor(`window ${id} to take focus`, async () => {
    await run("xdotool", ["windowactivate", "--sync", id]);
    return true;
  });
  await run("xdotool", ["key", "--clearmodifiers", keys]);
}
