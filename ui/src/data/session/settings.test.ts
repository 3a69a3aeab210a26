import { describe, expect, it, vi } from "vitest";
import { CalendarSettings } from "./calendar-settings.ts";
import { AccountSettings, type SettingsMap } from "./settings.ts";

/** A service whose answers the test releases one by one. */
function settingsService() {
  const gets: { resolve(value: SettingsMap): void; reject(error: unknown): void }[] = [];
  const puts: { key: string; value: string; resolve(): void; reject(error: unknown): void }[] = [];
  return {
    gets,
    puts,
    getSettings: vi.fn(
      () => new Promise<SettingsMap>((resolve, reject) => gets.push({ resolve, reject })),
    ),
    putSetting: vi.fn(
      (key: string, value: string) =>
        new Promise<void>((resolve, reject) => puts.push({ key, value, resolve, reject })),
    ),
  };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("account settings", () => {
  it("two reads at the same time make one request and share its answer", async () => {
    const service = settingsService();
    const settings = new AccountSettings(service);
    const first = settings.load();
    const second = settings.load();
    service.gets[0]?.resolve({ back_pill_style: "icon" });
    expect(await first).toEqual({ back_pill_style: "icon" });
    expect(await second).toBe(await first);
    await settings.load();
    expect(service.getSettings).toHaveBeenCalledTimes(1);
  });

  it("a failed read is forgotten: the next read asks again", async () => {
    const service = settingsService();
    const settings = new AccountSettings(service);
    const failed = settings.load();
    service.gets[0]?.reject(new Error("offline"));
    await expect(failed).rejects.toThrow("offline");
    const again = settings.load();
    service.gets[1]?.resolve({});
    await expect(again).resolves.toEqual({});
    expect(service.getSettings).toHaveBeenCalledTimes(2);
  });

  it("reload asks again even with a shared answer", async () => {
    const service = settingsService();
    const settings = new AccountSettings(service);
    const first = settings.load();
    service.gets[0]?.resolve({ guide_seen: "1" });
    await first;
    const reloaded = settings.reload();
    service.gets[1]?.resolve({});
    expect(await reloaded).toEqual({});
    expect(await settings.load()).toEqual({});
  });

  it("a saved value joins the shared answer, even one still on its way", async () => {
    const service = settingsService();
    const settings = new AccountSettings(service);
    const loading = settings.load();
    const saving = settings.save("back_pill_style", "full");
    service.puts[0]?.resolve();
    await saving;
    service.gets[0]?.resolve({ back_pill_style: "off", guide_seen: "1" });
    await loading;
    expect(await settings.load()).toEqual({ back_pill_style: "full", guide_seen: "1" });
    expect(service.putSetting).toHaveBeenCalledWith("back_pill_style", "full");
    expect(service.getSettings).toHaveBeenCalledTimes(1);
  });

  it("a failed save rejects and leaves the shared answer as it was", async () => {
    const service = settingsService();
    const settings = new AccountSettings(service);
    const loading = settings.load();
    service.gets[0]?.resolve({ back_pill_style: "off" });
    await loading;
    const saving = settings.save("back_pill_style", "full");
    service.puts[0]?.reject(new Error("refused"));
    await expect(saving).rejects.toThrow("refused");
    expect(await settings.load()).toEqual({ back_pill_style: "off" });
  });

  it("a save with nothing shared does not fetch", async () => {
    const service = settingsService();
    const settings = new AccountSettings(service);
    const saving = settings.save("guide_seen", "1");
    service.puts[0]?.resolve();
    await saving;
    expect(service.getSettings).not.toHaveBeenCalled();
  });
});

describe("calendar settings", () => {
  function calendar() {
    const service = settingsService();
    const settings = new CalendarSettings(new AccountSettings(service));
    const seen: string[] = [];
    settings.subscribe((values) => seen.push(values.calendar_event_alert));
    return { service, settings, seen };
  }

  it("start from the defaults and take the stored values, missing ones staying default", async () => {
    const { service, settings } = calendar();
    expect(settings.get()).toEqual({
      calendar_event_alert: "10",
      calendar_task_alert_time: "09:00",
      calendar_show_events: "1",
      calendar_show_tasks: "1",
    });
    const loading = settings.load();
    service.gets[0]?.resolve({ calendar_show_tasks: "0", back_pill_style: "full" });
    await loading;
    expect(settings.get()).toEqual({
      calendar_event_alert: "10",
      calendar_task_alert_time: "09:00",
      calendar_show_events: "1",
      calendar_show_tasks: "0",
    });
  });

  it("a failed load keeps the defaults and lets the next load try again", async () => {
    const { service, settings } = calendar();
    const failing = settings.load();
    service.gets[0]?.reject(new Error("offline"));
    await failing;
    expect(settings.get().calendar_event_alert).toBe("10");
    const again = settings.load();
    service.gets[1]?.resolve({ calendar_event_alert: "none" });
    await again;
    expect(settings.get().calendar_event_alert).toBe("none");
  });

  it("a change shows at once and stays when saved", async () => {
    const { service, settings, seen } = calendar();
    const saving = settings.set("calendar_event_alert", "30");
    expect(settings.get().calendar_event_alert).toBe("30");
    expect(seen).toEqual(["30"]);
    service.puts[0]?.resolve();
    await saving;
    expect(settings.get().calendar_event_alert).toBe("30");
    expect(service.puts.map(({ key, value }) => [key, value])).toEqual([
      ["calendar_event_alert", "30"],
    ]);
  });

  it("a failed save puts the earlier value back, unless a later change replaced it", async () => {
    const { service, settings, seen } = calendar();
    const first = settings.set("calendar_event_alert", "30");
    service.puts[0]?.reject(new Error("refused"));
    await first;
    expect(settings.get().calendar_event_alert).toBe("10");

    const second = settings.set("calendar_event_alert", "5");
    const third = settings.set("calendar_event_alert", "15");
    service.puts[1]?.reject(new Error("refused"));
    service.puts[2]?.resolve();
    await Promise.all([second, third]);
    expect(settings.get().calendar_event_alert).toBe("15");
    expect(seen).toEqual(["30", "10", "5", "15"]);
  });

  it("a load that ends after a change does not undo it", async () => {
    const { service, settings } = calendar();
    const loading = settings.load();
    const saving = settings.set("calendar_show_events", "0");
    service.gets[0]?.resolve({ calendar_show_events: "1", calendar_show_tasks: "0" });
    await loading;
    service.puts[0]?.resolve();
    await saving;
    await tick();
    expect(settings.get().calendar_show_events).toBe("0");
    expect(settings.get().calendar_show_tasks).toBe("0");
  });
});
