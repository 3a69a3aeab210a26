import { describe, expect, it } from "vitest";
import { alertLabel, durationLabel, hourLabel, repeatLabel, timeLabel } from "./labels.ts";

describe("calendar labels", () => {
  it.each([
    [0, "At the start"],
    [5, "5 minutes before"],
    [30, "30 minutes before"],
    [60, "1 hour before"],
    [120, "2 hours before"],
    [90, "90 minutes before"],
    [1440, "1 day before"],
    [2880, "2 days before"],
  ])("an alert %i minutes before reads %j", (minutes, label) => {
    expect(alertLabel(minutes)).toBe(label);
  });

  it.each([
    [15, "15 min"],
    [60, "1 hr"],
    [90, "1 hr 30 min"],
    [120, "2 hr"],
    [125, "2 hr 5 min"],
  ])("a duration of %i minutes reads %j", (minutes, label) => {
    expect(durationLabel(minutes)).toBe(label);
  });

  it.each([
    ["00:00", "12:00 AM"],
    ["00:30", "12:30 AM"],
    ["09:05", "9:05 AM"],
    ["12:00", "12:00 PM"],
    ["13:45", "1:45 PM"],
    ["23:59", "11:59 PM"],
    ["25:00", "25:00"],
  ])("%s reads %j", (time, label) => {
    expect(timeLabel(time)).toBe(label);
  });

  it.each([
    [0, "12 AM"],
    [9, "9 AM"],
    [12, "12 PM"],
    [17, "5 PM"],
  ])("the grid's hour %i reads %j", (hour, label) => {
    expect(hourLabel(hour)).toBe(label);
  });

  it("names each repetition", () => {
    expect(
      (["none", "daily", "weekdays", "weekly"] as const).map((repeat) => repeatLabel(repeat)),
    ).toEqual(["Does not repeat", "Every day", "Every weekday", "Every week"]);
  });
});
