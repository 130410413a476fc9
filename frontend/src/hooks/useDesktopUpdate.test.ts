import { describe, expect, it } from "vitest";
import { updateOverlayState, updateProgress, type UpdatePhase } from "./useDesktopUpdate";

const v = "1.2.0";
describe("update overlay view", () => {
  it.each<[string, UpdatePhase, number, boolean, [boolean, boolean, boolean]]>([
    ["checking at start", { phase: "checking" }, 0, false, [true, false, false]],
    ["checking after 5 s", { phase: "checking" }, 5000, false, [false, false, false]],
    ["up to date", { phase: "upToDate" }, 0, false, [false, false, false]],
    ["available", { phase: "available", version: v }, 0, false, [true, false, false]],
    ["downloading", { phase: "downloading", version: v, downloaded: 1, total: 2 }, 0, false, [true, false, false]],
    ["installing", { phase: "installing", version: v }, 0, false, [true, false, false]],
    ["ready while held", { phase: "ready", version: v }, 0, false, [true, false, false]],
    ["ready after release", { phase: "ready", version: v }, 5000, true, [false, true, false]],
    [
      "failed download while held",
      { phase: "failed", stage: "download", message: "x" },
      0,
      false,
      [false, false, true],
    ],
    [
      "failed download after release",
      { phase: "failed", stage: "download", message: "x" },
      0,
      true,
      [false, false, true],
    ],
    ["failed check", { phase: "failed", stage: "check", message: "x" }, 0, false, [false, false, false]],
    ["available after release", { phase: "available", version: v }, 0, true, [false, false, false]],
  ])("%s", (_label, phase, elapsed, released, [blocking, restartPrompt, failureToast]) => {
    expect(updateOverlayState(phase, elapsed, released)).toEqual({ blocking, restartPrompt, failureToast });
  });

  it.each<[UpdatePhase, number | null]>([
    [{ phase: "available", version: v }, 0],
    [{ phase: "downloading", version: v, downloaded: 512, total: 1024 }, 0.5],
    [{ phase: "downloading", version: v, downloaded: 2048, total: 1024 }, 1],
    [{ phase: "downloading", version: v, downloaded: 10, total: null }, null],
    [{ phase: "downloading", version: v, downloaded: 10, total: 0 }, null],
    [{ phase: "installing", version: v }, 1],
    [{ phase: "checking" }, null],
  ])("progress of %j is %s", (phase, expected) => {
    expect(updateProgress(phase)).toBe(expected);
  });
});
