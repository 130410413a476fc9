// The shell in chromium: sign-in, providers, registration with a promotion, the update overlay and the
// title bar, against the local workspace server and the native bridge stand-in.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harness as h, shot, signIn } from "./context.mjs";

describe("start and password sign-in", () => {
  it("without a session the sign-in page shows under the title bar", async () => {
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/somewhere-unknown`);
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/login");
    assert.ok(await page.getByRole("button", { name: "Minimize" }).isVisible());
    // The sign-in providers come from the server after the page shows.
    await page.getByRole("button", { name: "Google Sign in" }).waitFor();
    await page.getByRole("button", { name: "GitHub Sign in" }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("desktop")), true);
    await shot(page, "login");
    await page.context().close();
  });

  it("signing in with a password leads into the application and shows the server's pages", async () => {
    const page = await h().newPage();
    await signIn(page);
    assert.equal(new URL(page.url()).pathname, "/app");
    assert.equal(await page.getByTestId("user-name").textContent(), "Ada Lovelace");
    await page.getByRole("treeitem", { name: "Getting started" }).click();
    await page.waitForFunction(() => document.querySelector("[data-testid=page-title]")?.value === "Getting started");
    await page.getByText("Getting started body").waitFor();
    await shot(page, "signed-in");
    const logged = page.consoleLines.join("\n");
    const token = await page.evaluate(() => localStorage.getItem("tm_access_token"));
    assert.ok(token && !logged.includes(token), "no token in the console");
    await page.context().close();
  });

  it("a wrong password shows the server's message", async () => {
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/login`);
    await page.getByLabel("Email").fill("ada@example.com");
    await page.getByLabel("Password").fill("wrong-one");
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.getByRole("alert").filter({ hasText: "Invalid email or password" }).waitFor();
    await page.context().close();
  });

  it("with the server unreachable a restart shows the application from the local cache with the offline banner", async () => {
    const page = await h().newPage();
    await signIn(page);
    await page.getByRole("treeitem", { name: "Meeting notes" }).waitFor();
    await page.waitForFunction(() => window.__standin.calls.some((c) => c.cmd === "cache_page_meta"));
    h().workspace.addRule({ path: "/api/*", drop: true });
    h().workspace.addRule({ path: "/health", drop: true });
    await page.reload();
    await page.getByText("You are offline. Changes will sync automatically when you reconnect.").waitFor();
    assert.equal(await page.getByTestId("user-name").textContent(), "Ada Lovelace");
    await page.getByRole("treeitem", { name: "Meeting notes" }).waitFor();
    await shot(page, "offline-from-cache");

    // The server comes back: the "online" event probes it, the flag turns online and the banner goes.
    await fetch(`${h().apiUrl}/__control/rules/clear`, { method: "POST" });
    await page.evaluate(() => window.dispatchEvent(new Event("online")));
    await page.getByText("You are offline.", { exact: false }).waitFor({ state: "hidden" });
    await page.context().close();
  });
});

describe("provider sign-in", () => {
  it("GitHub inside the view returns through the callback page into the application", async () => {
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/login`);
    await page.getByRole("button", { name: "GitHub Sign in" }).click();
    await page.getByTestId("user-name").waitFor();
    assert.equal(new URL(page.url()).pathname, "/app");
    const exchange = h().workspace.log.find((r) => r.path === "/api/v1/auth/oauth/github");
    assert.equal(exchange.body.redirect_uri, undefined);
    await page.context().close();
  });

  it("a callback without the matching pending state is refused", async () => {
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/auth/callback/github?code=X&state=Y`);
    await page.getByRole("alert").filter({ hasText: "Sign-in failed. Please try again." }).waitFor();
    assert.equal(
      h().workspace.log.some((r) => r.path === "/api/v1/auth/oauth/github"),
      false,
    );
    await page.goto(`${h().appUrl}/auth/callback/github?error=access_denied`);
    await page.getByRole("alert").filter({ hasText: "Sign-in was cancelled." }).waitFor();
    await page.goto(`${h().appUrl}/login?error=something_else`);
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    assert.equal(await page.getByRole("alert").count(), 0);
    await page.context().close();
  });

  it("Google through the loopback listener signs in; a refusal shows the cancelled message", async () => {
    const page = await h().newPage();
    h().workspace.setConfig({ providerError: "access_denied" });
    await page.goto(`${h().appUrl}/login`);
    await page.getByRole("button", { name: "Google Sign in" }).click();
    await page.getByRole("alert").filter({ hasText: "Sign-in was cancelled." }).waitFor();

    h().workspace.setConfig({ providerError: null });
    await page.getByRole("button", { name: "Google Sign in" }).click();
    await page.getByTestId("user-name").waitFor();
    const exchange = h().workspace.log.find((r) => r.path === "/api/v1/auth/oauth/google");
    assert.equal(exchange.body.redirect_uri, "http://127.0.0.1:44567/auth/callback/google");
    await page.context().close();
  });

  it("only the configured providers are offered", async () => {
    h().workspace.setConfig({ oauth: { google_client_id: "", github_client_id: "gh" } });
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/login`);
    await page.getByRole("button", { name: "GitHub Sign in" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Google Sign in" }).count(), 0);
    h().workspace.setConfig({ oauth: { google_client_id: "", github_client_id: "" } });
    await page.reload();
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await page.waitForTimeout(200);
    assert.equal(await page.getByText("or", { exact: true }).count(), 0);
    await page.context().close();
  });
});

describe("registration and promotion", () => {
  it("a promotion code in the start URL is sent with the sign-up and the overlay shows the sponsor as text", async () => {
    h().workspace.setConfig({
      promo: {
        sponsor_name: "<b>Acme</b>",
        daily_limit_credits: 5,
        weekly_limit_credits: 20,
        expires_at: "2027-03-04",
      },
    });
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/register?promo=SPRING`);
    await page.getByLabel("Email").fill("new@example.com");
    await page.getByLabel("Password").fill("1234567");
    await page.getByRole("button", { name: "Create account" }).click();
    await page.getByRole("alert").filter({ hasText: "Password must be at least 8 characters." }).waitFor();
    await page.getByLabel("Password").fill("12345678");
    await page.getByRole("button", { name: "Create account" }).click();
    await page.getByRole("alert").filter({ hasText: "Please accept the Terms of Service" }).waitFor();
    await page.getByRole("checkbox").check();
    await page.getByRole("button", { name: "Create account" }).click();
    const dialog = page.getByRole("dialog", { name: "You got special credits!" });
    await dialog.waitFor();
    await dialog.getByText("Special AI credits unlocked thanks to <b>Acme</b>.").waitFor();
    await shot(page, "promo-overlay");
    const register = h().workspace.log.find((r) => r.path === "/api/v1/auth/register");
    assert.equal(register.body.promo_code, "SPRING");
    await page.getByRole("button", { name: "Start using Tamri" }).click();
    await dialog.waitFor({ state: "hidden" });
    assert.equal(await page.evaluate(() => localStorage.getItem("tm_promo_code")), null);
    await page.context().close();
  });
});

describe("update overlay", () => {
  it("holds the interface while downloading and restarts 600 ms after the new version is ready", async () => {
    const page = await h().newPage({
      updatePhase: { phase: "downloading", version: "9.9.9", downloaded: 512, total: 1024 },
    });
    await page.goto(`${h().appUrl}/login`);
    const bar = page.getByRole("progressbar", { name: "Updating Tamri" });
    await bar.waitFor();
    assert.equal(await bar.getAttribute("aria-valuenow"), "50");
    await page.getByText("Version 9.9.9").waitFor();
    assert.equal(await page.getByRole("heading", { name: "Welcome back" }).count(), 0);
    await shot(page, "update-overlay");
    await page.evaluate(() => window.__standin.emit("update-status", { phase: "ready", version: "9.9.9" }));
    await page.getByRole("heading", { name: /Restarting/ }).waitFor();
    await page.waitForFunction(() => window.__standin.restarts === 1);
    await page.context().close();
  });

  it("an update ready after the overlay let the user in is offered as a prompt", async () => {
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/login`);
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await page.evaluate(() => window.__standin.emit("update-status", { phase: "ready", version: "9.9.9" }));
    await page.getByText("A new version is installed. Restart to use it.").waitFor();
    assert.equal(await page.evaluate(() => window.__standin.restarts), 0);
    await page.getByRole("button", { name: "Restart now" }).click();
    await page.waitForFunction(() => window.__standin.restarts === 1);
    await page.context().close();
  });
});

describe("title bar", () => {
  it("drags from the bar, toggles on a double click of the bar, and its buttons act on their own", async () => {
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/login`);
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    const calls = () =>
      page.evaluate(() => window.__standin.calls.map((c) => c.cmd).filter((c) => c.startsWith("plugin:window|")));
    const before = (await calls()).length;
    // The brand lets the mouse through to the bar; double-click the bar's empty middle.
    await page.mouse.dblclick(500, 16);
    await page.getByRole("button", { name: "Maximize" }).dblclick();
    await page.getByRole("button", { name: "Minimize" }).click();
    await page.getByRole("button", { name: "Close" }).click();
    const made = (await calls()).slice(before);
    assert.deepEqual(made, [
      "plugin:window|start_dragging",
      "plugin:window|start_dragging",
      "plugin:window|toggle_maximize",
      "plugin:window|toggle_maximize",
      "plugin:window|toggle_maximize",
      "plugin:window|minimize",
      "plugin:window|close",
    ]);
    await page.context().close();
  });

  it("the root path lands on the application without adding a history entry", async () => {
    const direct = await h().newPage();
    await direct.goto(`${h().appUrl}/login`);
    await direct.getByRole("heading", { name: "Welcome back" }).waitFor();
    const baseline = await direct.evaluate(() => history.length);
    await direct.context().close();
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/`);
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/login");
    assert.equal(await page.evaluate(() => history.length), baseline);
    await page.context().close();
  });
});
