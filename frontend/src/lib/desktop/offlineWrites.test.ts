// The desktop client's writes: sent while online, local edits (queued natively) offline or after a
// transport failure.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { called, settle } from "../../test/bridge";
import { HttpError } from "../api/errors";
import * as connectivity from "./connectivity";
import { useDesktopClient } from "../../test/desktopClient";
import type { TestServer } from "../../test/server";
import type { StandIn } from "../../test/bridge";
import type { DesktopApiClient } from "./DesktopApiClient";

const setting = useDesktopClient();
let server: TestServer;
let standin: StandIn;
let client: DesktopApiClient;
beforeEach(() => {
  ({ server, standin, client } = setting);
});

describe("offline-capable writes", () => {
  it("a write that fails in transport becomes a local edit with a new id and the cached user", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await client.me();
    await settle();
    standin.overrides.check_server_reachable = () => false;
    server.addRule({ method: "POST", path: "/api/v1/workspaces/ws-1/pages", drop: true });
    const page = (await client.createPage("ws-1", { title: "Draft", content: { x: 1 }, page_type: "database" })) as {
      id: string;
    };
    const [local] = called(standin, "create_page_locally");
    expect(local.args).toEqual({
      page_id: page.id,
      workspace_id: "ws-1",
      title: "Draft",
      icon: "",
      parent_id: null,
      created_by: "u-ada",
    });
    expect(page.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(connectivity.isOnline()).toBe(false);
  });

  it("a gateway error on a write reaches the caller and makes no local edit", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    server.addRule({ method: "PATCH", path: "/api/v1/pages/p-1", status: 503 });
    await expect(client.updatePage("p-1", { title: "x" })).rejects.toBeInstanceOf(HttpError);
    expect(called(standin, "update_page_locally")).toHaveLength(0);
  });

  it("offline without a cached user the creator is empty", async () => {
    connectivity.setOnline(false);
    await client.createPage("ws-1", { title: "T" });
    expect(called(standin, "create_page_locally")[0].args.created_by).toBe("");
  });
});
