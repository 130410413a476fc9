// The desktop client's tests share one setting: a real local workspace server, the native stand-in, and
// a client signed in as Ada with the calls of the sign-in forgotten.
import "fake-indexeddb/auto";
import { afterAll, beforeAll, beforeEach } from "vitest";
import { startServer, type TestServer } from "./server";
import { installStandIn, settle, type StandIn } from "./bridge";
import { DesktopApiClient } from "../lib/desktop/DesktopApiClient";
import * as connectivity from "../lib/desktop/connectivity";
import { resetUnsentPagesForTests } from "../lib/desktop/localStores";

export interface DesktopClientSetting {
  server: TestServer;
  standin: StandIn;
  client: DesktopApiClient;
}

/** Registers the hooks of the setting; its members are set before each test. */
export function useDesktopClient(): DesktopClientSetting {
  const setting = {} as DesktopClientSetting;
  beforeAll(async () => {
    setting.server = await startServer();
  });
  afterAll(() => setting.server.close());
  beforeEach(async () => {
    setting.server.reset();
    localStorage.clear();
    connectivity.resetConnectivityForTests();
    resetUnsentPagesForTests();
    setting.standin = installStandIn();
    setting.client = new DesktopApiClient({ baseUrl: setting.server.url });
    await setting.client.login("ada@example.com", "password123");
    await settle();
    setting.standin.calls.length = 0;
  });
  return setting;
}
