// The layout as a user meets it, in chromium: tooltips that go with their control and keep off its menu,
// the editor's bar sticking below the page's bar, the offline banner and the sync card that push and
// cover nothing, select-all only in text fields, the formatting bar's state only while the editor has
// the keyboard, and the sign-in and sign-up pages (buttons alike before and after signing out, one
// consent, "Sign up with" providers).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { pageRecord } from "../../devserver/data.mjs";
import { harness as h, shot, signIn } from "./context.mjs";

// How long the pointer rests on a control before its tooltip shows (components/TooltipLayer.tsx).
const TOOLTIP_DELAY_MS = 500;

const data = () => h().workspace;
const treeItem = (page, name) => page.getByRole("treeitem", { name, exact: true });
const tooltip = (page) => page.getByTestId("tooltip");
const placedTooltip = (page) => page.locator('[data-testid="tooltip"][data-placed="true"]');

/** The element the user would hit at the middle of the locator's box. */
const hitAtMiddle = (locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit === el || el.contains(hit);
  });
const box = (locator) => locator.evaluate((el) => el.getBoundingClientRect().toJSON());
const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

async function goOffline(page) {
  data().addRule({ path: "/api/*", drop: true });
  data().addRule({ path: "/health", drop: true });
  await page.evaluate(() => window.dispatchEvent(new Event("offline")));
  await page.getByTestId("offline-banner").waitFor();
}

describe("tooltips", () => {
  it("show after a rest on their control, go on a press, keep off the control's menu and go with the control", async () => {
    const page = await h().newPage();
    // The page's clock runs as usual, and can be moved on past the tooltip's delay at once.
    await page.clock.install();
    await signIn(page);
    await treeItem(page, "Getting started").click();
    const actions = page.getByTestId("page-view").getByRole("button", { name: "Page actions" });
    await actions.hover();
    await placedTooltip(page).filter({ hasText: "Page actions" }).waitFor();
    // The engine's own tooltip is not drawn in the window (see the window's tests); this one is the page's.
    await shot(page, "tooltip-shown");

    // A press takes it away, and it stays away while the pointer rests there with the menu open.
    await page.mouse.down();
    await page.mouse.up();
    await page.getByRole("menu").waitFor();
    assert.equal(await tooltip(page).count(), 0);
    await page.clock.runFor(TOOLTIP_DELAY_MS * 2);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    assert.equal(await tooltip(page).count(), 0, "no tooltip comes back over the open menu");

    // Back on the control with its menu open: shown only where it covers none of the menu.
    await page.mouse.move(5, 400);
    await page.getByTestId("page-view").getByRole("button", { name: "Add to favorites" }).hover();
    await placedTooltip(page).filter({ hasText: "Add to favorites" }).waitFor();
    const menu = await box(page.getByRole("menu"));
    assert.equal(overlaps(await box(placedTooltip(page)), menu), false, "the tooltip covers no part of the menu");
    await page.keyboard.press("Escape");
    await page.getByRole("menu").waitFor({ state: "detached" });

    // A control that goes takes its tooltip with it, even when nothing else happens.
    const signOut = page.getByRole("button", { name: "Sign out" });
    await signOut.hover();
    await placedTooltip(page).filter({ hasText: "Sign out" }).waitFor();
    await page.evaluate(() => document.querySelector('[aria-label="New page"]').remove());
    assert.equal(
      await tooltip(page).filter({ hasText: "Sign out" }).count(),
      1,
      "another control's removal changes nothing",
    );
    // Signed out through the button's own action, no pointer or key involved.
    await signOut.evaluate((el) => el.click());
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await tooltip(page).waitFor({ state: "detached" });
    await shot(page, "tooltip-after-sign-out");
    await page.context().close();
  });
});

describe("layout", () => {
  it("the editor's bar sticks below the page's bar: the parent chain, star and page actions stay usable", async () => {
    data().data.pages.find((p) => p.id === "p-1").content = {
      type: "doc",
      content: Array.from({ length: 80 }, (_, i) => ({
        type: "paragraph",
        content: [{ type: "text", text: `Line ${i + 1}` }],
      })),
    };
    const page = await h().newPage();
    await signIn(page);
    await treeItem(page, "Getting started").click();
    await page.locator('[data-testid="page-editor"][data-collab-state="ready"]').waitFor();
    await page.locator(".app-content").evaluate((el) => (el.scrollTop = 900));
    await page.waitForFunction(() => document.querySelector(".app-content").scrollTop > 800);
    const bar = await box(page.locator(".page-bar"));
    const tools = await box(page.locator(".editor-bar"));
    assert.ok(
      tools.top >= bar.bottom - 0.5,
      `the editor's bar (top ${tools.top}) is below the page's bar (bottom ${bar.bottom})`,
    );
    for (const control of [
      page.getByTestId("breadcrumbs").getByRole("link").first(),
      page.getByTestId("page-view").getByRole("button", { name: "Add to favorites" }),
      page.getByTestId("page-view").getByRole("button", { name: "Page actions" }),
      page.getByRole("button", { name: "Bold" }),
    ])
      assert.equal(
        await hitAtMiddle(control),
        true,
        `${(await control.getAttribute("aria-label")) ?? "the parent chain"} can be clicked`,
      );
    await shot(page, "sticky-bars");
    await page.context().close();
  });

  it("going offline pushes nothing down, and the sync card covers none of the page list", async () => {
    for (let i = 0; i < 30; i++)
      data().data.pages.push(
        pageRecord({ id: `more-${i}`, workspace_id: "ws-1", title: `More ${i + 1}`, position: 10 + i }),
      );
    const page = await h().newPage();
    await signIn(page);
    await treeItem(page, "More 30").waitFor();
    const before = await box(page.getByTestId("new-page"));
    const title = await box(page.getByTestId("user-name"));
    await page.waitForFunction(() => window.__standin.calls.some((c) => c.cmd === "cache_page_meta"));
    await goOffline(page);
    assert.deepEqual(await box(page.getByTestId("new-page")), before, "the sidebar did not move");
    assert.deepEqual(await box(page.getByTestId("user-name")), title, "the footer did not move");
    // The banner lies over no control of the screens.
    for (const control of [page.getByRole("button", { name: "Search" }), page.getByTestId("new-page")])
      assert.equal(await hitAtMiddle(control), true);
    const banner = await box(page.getByTestId("offline-banner"));
    assert.ok(banner.bottom <= 34, "the banner stays in the title bar's height");

    // The card opens above the footer; the list's last row, scrolled into view, stays in reach.
    await page.evaluate(() => window.__standin.enqueue("updatePage", "page", "p-2", { title: "x" }));
    await page.getByTestId("sync-status-dot").click();
    await page.getByTestId("sync-status-panel").getByText("Changes will sync when you reconnect.").waitFor();
    await treeItem(page, "More 30").scrollIntoViewIfNeeded();
    assert.equal(await hitAtMiddle(treeItem(page, "More 30")), true, "the last row is not under the card");
    const list = await box(page.locator(".sidebar-scroll"));
    const card = await box(page.getByTestId("sync-status-panel"));
    assert.ok(list.bottom <= card.top + 0.5, "the list ends where the card begins");
    await shot(page, "offline-layout");
    await page.context().close();
  });

  it("a signed-in window at rest, synced, runs no endless animation on any screen (the engine would draw it anew every frame)", async () => {
    const page = await h().newPage();
    await signIn(page);
    await page.locator('[data-testid="sync-status-dot"][data-status="synced"]').waitFor();
    const endless = () =>
      page.evaluate(() =>
        document
          .getAnimations()
          .filter((a) => a.playState === "running" && a.effect.getComputedTiming().iterations === Infinity)
          .map((a) => `${a.animationName ?? "?"} on ${a.effect.target?.className ?? "?"}`),
      );
    const screens = [
      ["a page", () => treeItem(page, "Getting started").click()],
      ["the files", () => page.getByRole("link", { name: "Files" }).click()],
      ["the settings", () => page.getByRole("link", { name: "Settings" }).click()],
      ["the home", () => page.getByRole("link", { name: "Home" }).click()],
    ];
    for (const [screen, open] of screens) {
      await open();
      // A spinner turns while its screen loads; once the screen is at rest none may be left.
      await page
        .waitForFunction(
          () =>
            !document
              .getAnimations()
              .some((a) => a.playState === "running" && a.effect.getComputedTiming().iterations === Infinity),
          null,
          { timeout: 10_000 },
        )
        .catch(async () => assert.deepEqual(await endless(), [], `on ${screen}`));
    }
    await page.context().close();
  });

  it("select-all selects inside text fields only; the formatting bar shows formats only with the editor focused", async () => {
    data().data.pages.find((p) => p.id === "p-1").content = {
      type: "doc",
      content: [{ type: "paragraph", content: [{ type: "text", text: "slanted words", marks: [{ type: "italic" }] }] }],
    };
    const page = await h().newPage();
    await signIn(page);
    await treeItem(page, "Getting started").click();
    await page.locator('[data-testid="page-editor"][data-collab-state="ready"]').waitFor();
    const italic = page.getByRole("button", { name: "Italic" });

    await page.locator(".page-editor-content em").click();
    await page.waitForFunction(
      () => document.querySelector('[aria-label="Italic"]').getAttribute("aria-pressed") === "true",
    );
    // Away from the editor: nothing shows as on.
    await page.getByTestId("breadcrumbs").click({ position: { x: 400, y: 5 }, force: true });
    await page.locator(".page-bar").click({ position: { x: 600, y: 20 } });
    await page.waitForFunction(
      () => document.querySelector('[aria-label="Italic"]').getAttribute("aria-pressed") === "false",
    );
    assert.equal(await page.getByRole("button", { name: "Quote" }).getAttribute("aria-pressed"), "false");

    // Outside any field, select-all is refused (the engine would select the whole interface); in the
    // title field and in the editor it selects their text.
    await page.evaluate(() =>
      window.addEventListener("keydown", (event) => {
        if (event.ctrlKey && event.key === "a") window.__selectAllRefused = event.defaultPrevented;
      }),
    );
    await page.keyboard.press("Control+a");
    assert.equal(await page.evaluate(() => window.__selectAllRefused), true);
    assert.equal(await page.evaluate(() => String(window.getSelection())), "");
    await page.getByTestId("page-title").click();
    await page.keyboard.press("Control+a");
    assert.equal(await page.evaluate(() => window.__selectAllRefused), false);
    assert.deepEqual(
      await page.getByTestId("page-title").evaluate((el) => [el.selectionStart, el.selectionEnd, el.value.length]),
      [0, "Getting started".length, "Getting started".length],
    );
    await page.locator(".page-editor-content em").click();
    await page.keyboard.press("Control+a");
    assert.equal(await page.evaluate(() => String(window.getSelection()).trim()), "slanted words");
    assert.equal(await italic.getAttribute("aria-pressed"), "true");
    await page.context().close();
  });
});

describe("sign-in and sign-up pages", () => {
  it("the sign-in page's buttons are the same before signing in and after signing out", async () => {
    const page = await h().newPage();
    const measure = () =>
      page.evaluate(() =>
        ["Sign in", "Google Sign in"].map((name) => {
          const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === name);
          const style = getComputedStyle(button);
          return [name, button.getBoundingClientRect().height, style.fontSize, style.paddingTop];
        }),
      );
    await page.goto(`${h().appUrl}/login`);
    await page.getByRole("button", { name: "Google Sign in" }).waitFor();
    const first = await measure();
    await signIn(page);
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("button", { name: "Google Sign in" }).waitFor();
    assert.deepEqual(await measure(), first);
    await page.context().close();
  });

  it("the sign-up page asks for consent once, for the form and the providers alike", async () => {
    const page = await h().newPage();
    await page.goto(`${h().appUrl}/register`);
    const google = page.getByRole("button", { name: "Sign up with Google" });
    await google.waitFor();
    await page.getByRole("button", { name: "Sign up with GitHub" }).waitFor();
    assert.equal(await page.getByRole("checkbox").count(), 1);
    assert.equal(await page.getByText("By continuing you agree", { exact: false }).count(), 0);
    await shot(page, "register");

    // Without the box ticked a provider does not start.
    await google.click();
    await page
      .getByRole("alert")
      .filter({ hasText: "Please accept the Terms of Service and Privacy Policy to continue." })
      .waitFor();
    assert.equal(
      await page.evaluate(() => window.__standin.calls.some((c) => c.cmd === "oauth_loopback_authorize")),
      false,
    );
    assert.equal(
      data().log.some((r) => r.path === "/api/v1/auth/oauth/google"),
      false,
    );

    // Ticked once, it covers the provider too.
    await page.getByRole("checkbox").check();
    assert.equal(await page.getByRole("alert").count(), 0);
    await google.click();
    await page.getByTestId("user-name").waitFor();
    assert.ok(data().log.some((r) => r.path === "/api/v1/auth/oauth/google"));
    await page.context().close();
  });
});
