import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import { called, installStandIn, type StandIn } from "../test/bridge";
import { initI18n } from "../i18n";
import { useToastStore } from "../stores/toastStore";
import { useDesktopUpdate } from "./useDesktopUpdate";

initI18n();
let standin: StandIn;

beforeEach(() => {
  vi.useFakeTimers();
  standin = installStandIn({ updatePhase: { phase: "checking" } });
  useToastStore.setState({ toasts: [] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe("following the update task", () => {
  it("a check that never ends holds the interface for 5 s, then lets the user in for good", async () => {
    const { result } = renderHook(() => useDesktopUpdate());
    await advance(10);
    expect(result.current.blocking).toBe(true);
    await advance(4990);
    expect(result.current.blocking).toBe(false);
    act(() => standin.emit("update-status", { phase: "downloading", version: "2.0.0", downloaded: 1, total: 2 }));
    await advance(10);
    expect(result.current.blocking).toBe(false);
  });

  it("once the user is in, the end of the check's time limit renders nothing again", async () => {
    standin.updatePhase = { phase: "upToDate" };
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return useDesktopUpdate();
    });
    await advance(10);
    expect(result.current.blocking).toBe(false);
    const settled = renders;
    await advance(6000);
    expect(renders).toBe(settled);
  });

  it("update_status failing releases the overlay at once", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    standin.overrides.update_status = () => Promise.reject("no state");
    const { result } = renderHook(() => useDesktopUpdate());
    await advance(10);
    expect(result.current.blocking).toBe(false);
    expect(result.current.phase).toEqual({ phase: "upToDate" });
    expect(warn).toHaveBeenCalledWith("[useDesktopUpdate] update_status failed:", "no state");
  });

  it("polls every 2 s while downloading and restarts 600 ms after ready", async () => {
    standin.updatePhase = { phase: "downloading", version: "2.0.0", downloaded: 1, total: null };
    const { result } = renderHook(() => useDesktopUpdate());
    await advance(10);
    expect(result.current.blocking).toBe(true);
    const before = called(standin, "update_status").length;
    await advance(4000);
    expect(called(standin, "update_status").length - before).toBe(2);
    act(() => standin.emit("update-status", { phase: "ready", version: "2.0.0" }));
    await advance(590);
    expect(standin.restarts).toBe(0);
    await advance(20);
    expect(standin.restarts).toBe(1);
  });

  it("a download that fails after release shows the failure notice once", async () => {
    standin.updatePhase = { phase: "upToDate" };
    renderHook(() => useDesktopUpdate());
    await advance(10);
    const failed = { phase: "failed", stage: "download", message: "disk" };
    act(() => standin.emit("update-status", failed));
    await advance(10);
    act(() => standin.emit("update-status", { ...failed, message: "again" }));
    await advance(10);
    const errors = useToastStore.getState().toasts.filter((t) => t.kind === "error");
    expect(errors.map((t) => t.message)).toEqual(["The update could not be installed. Continuing with this version."]);
  });
});
