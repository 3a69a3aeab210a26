// What the X server says about the app's windows (found by their WM_WINDOW_ROLE, which the host
// sets to the window label).
import { run, tryRun, waitFor } from "./processes.ts";

export interface WindowInfo {
  id: string;
  title: string;
  x: number; // on the screen, without any frame of the window manager
  y: number;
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
    const num = (label: string) =>
      Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1] ?? NaN);
    return {
      id,
      title: /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"/.exec(props)?.[1] ?? "",
      x: num("Absolute upper-left X"),
      y: num("Absolute upper-left Y"),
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

export async function isMaximized(id: string): Promise<boolean> {
  const state = await run("xprop", ["-id", id, "_NET_WM_STATE"]);
  return (
    state.includes("_NET_WM_STATE_MAXIMIZED_VERT") && state.includes("_NET_WM_STATE_MAXIMIZED_HORZ")
  );
}

// Real pointer events through the X server. The pauses give the window manager time to take
// the pointer when a press starts a move or a resize, as a hand would; without `press` the
// pointer only travels.
export async function dragPointer(
  from: [number, number],
  to: [number, number],
  { press = true } = {},
) {
  const mid = [Math.round((from[0] + to[0]) / 2), Math.round((from[1] + to[1]) / 2)];
  await run("xdotool", [
    // (--sync would wait for ever when the pointer is there already.) The window manager may
    // still be ending the last drag.
    ...["mousemove", String(from[0]), String(from[1]), "sleep", "0.5"],
    ...(press ? ["mousedown", "1"] : []),
    ...["sleep", "0.3", "mousemove", String(mid[0]), String(mid[1]), "sleep", "0.2"],
    ...["mousemove", String(to[0]), String(to[1]), "sleep", "0.2"],
    ...(press ? ["mouseup", "1"] : []),
  ]);
}

export async function click(at: [number, number], times = 1) {
  await run("xdotool", [
    ...["mousemove", String(at[0]), String(at[1]), "sleep", "0.1"],
    ...["click", "--repeat", String(times), "--delay", "150", "1"],
  ]);
}
