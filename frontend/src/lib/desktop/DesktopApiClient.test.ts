// The desktop client's start: the connectivity monitor it starts probes once and sets the server URL once.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { called, settle } from "../../test/bridge";
import * as connectivity from "./connectivity";
import { useDesktopClient } from "../../test/desktopClient";
import type { StandIn } from "../../test/bridge";

const setting = useDesktopClient();
let standin: StandIn;
beforeEach(() => {
  ({ standin } = setting);
});

describe("connectivity", () => {
  it("probes once at start, sets the server URL once, and the offline event needs no probe", async () => {
    connectivity.startConnectivityMonitor("http://elsewhere");
    expect(called(standin, "set_server_url")).toHaveLength(0); // the monitor already runs for this page

    const seen: boolean[] = [];
    connectivity.onConnectivityChange((v) => seen.push(v));
    window.dispatchEvent(new Event("offline"));
    expect(connectivity.isOnline()).toBe(false);
    expect(called(standin, "check_server_reachable")).toHaveLength(0);

    standin.overrides.check_server_reachable = () => false;
    window.dispatchEvent(new Event("online"));
    await settle();
    expect(connectivity.isOnline()).toBe(false);

    delete standin.overrides.check_server_reachable;
    connectivity.markOffline(); // already offline: no listener call, but a probe
    await vi.waitFor(() => expect(connectivity.isOnline()).toBe(true));
    expect(seen).toEqual([false, true]);
  });
});
