// The page editor in chromium against the local workspace server's collaboration service: two users on
// one page, formatting and links, the read-only state without the service, the merge after offline edits,
// and the rewrite of replayed offline uploads.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harness as h, shot, signIn, until } from "./context.mjs";

const editorOf = (page) => page.locator(".page-editor-content");
/** The document's paragraph texts, without other users' caret labels. */
const paragraphTexts = (page) =>
  editorOf(page).evaluate((root) => {
    const copy = root.cloneNode(true);
    for (const caret of copy.querySelectorAll(".collaboration-carets__caret")) caret.remove();
    return [...copy.querySelectorAll("p")].map((p) => p.textContent);
  });

async function openPage(page, title) {
  await page.getByRole("treeitem", { name: title }).click();
  await page.getByTestId("page-title").filter({ hasText: title }).waitFor();
  await page.locator('[data-testid="page-editor"][data-collab-state="ready"]').waitFor();
}

/** Types at the end of the document. */
async function typeAtEnd(page, text) {
  const editor = editorOf(page);
  await editor.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text);
}

const serverPage = (id) => h().workspace.data.pages.find((p) => p.id === id);

/** Creates a page from the sidebar and types its title (the new page's title field has the keyboard). */
async function newPageTitled(page, title, { bodyReady = true } = {}) {
  await page.getByTestId("new-page").click();
  await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "page-title");
  if (bodyReady) await page.locator('[data-testid="page-editor"][data-collab-state="ready"]').waitFor();
  await page.keyboard.type(title);
}

/** Holds back the editor's code (a lazily loaded chunk) until the answered function is called. */
async function holdEditorCode(page) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  await page.route(/\/assets\/PageEditor-[^/]*\.js$/, async (route) => {
    await released;
    await route.continue();
  });
  return release;
}

async function signedIn(email) {
  const page = await h().newPage();
  await signIn(page, email);
  return page;
}

/** Console lines at error level, other than failed loads the test provokes (dropped connections, images). */
const consoleErrors = (page) =>
  page.consoleLines.filter(
    (line) => line.startsWith("error:") && !/Failed to load resource|WebSocket connection/.test(line),
  );

describe("page editor", () => {
  it("two users on one page see each other's text and cursor, and end with the same document", async () => {
    const ada = await signedIn("ada@example.com");
    await openPage(ada, "Getting started");
    await editorOf(ada).getByText("Getting started body").waitFor();
    const grace = await signedIn("grace@example.com");
    await openPage(grace, "Getting started");
    await editorOf(grace).getByText("Getting started body").waitFor();

    await typeAtEnd(ada, " and more from Ada");
    const started = Date.now();
    await editorOf(grace).getByText("Getting started body and more from Ada").waitFor();
    const latency = Date.now() - started;
    console.log(`# typed text reached the other client after ${latency} ms`);

    await ada.keyboard.press("Enter");
    await ada.keyboard.type("Ada's second line");
    await typeAtEnd(grace, " (Grace)");
    await grace.keyboard.press("Enter");
    await grace.keyboard.type("Grace's line");
    // Each sees the other's caret with the other's name.
    await ada.locator(".collaboration-carets__label", { hasText: "Grace Hopper" }).waitFor();
    await grace.locator(".collaboration-carets__label", { hasText: "Ada Lovelace" }).waitFor();
    await shot(ada, "editor-two-users");

    await editorOf(ada).getByText("Grace's line").waitFor();
    await editorOf(grace).getByText("Ada's second line").waitFor();
    await until("both documents to hold every line", async () => {
      const [a, g] = [await paragraphTexts(ada), await paragraphTexts(grace)];
      return JSON.stringify(a) === JSON.stringify(g) && a.length === 3 && a.join("\n").includes("(Grace)");
    });
    const text = (await paragraphTexts(ada)).join("\n");
    for (const part of ["Getting started body and more from Ada", "Ada's second line", "Grace's line", " (Grace)"])
      assert.ok(text.includes(part), part);
    // The page record follows the document.
    await until("the page record", () => /Grace's line/.test(JSON.stringify(serverPage("p-1").content)));
    assert.match(JSON.stringify(serverPage("p-1").content), /Ada's second line/);
    assert.deepEqual(consoleErrors(ada), []);
    assert.deepEqual(consoleErrors(grace), []);
    await ada.context().close();
    await grace.context().close();
  });

  it("formats text, keeps links to web and e-mail addresses, and opens them through the launcher", async () => {
    const page = await signedIn("ada@example.com");
    await openPage(page, "Meeting notes");
    await typeAtEnd(page, "");
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: "Heading 2" }).click();
    await page.keyboard.type("Agenda");
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: "Task list" }).click();
    await page.keyboard.type("Book the room");
    await editorOf(page).locator("h2", { hasText: "Agenda" }).waitFor();
    await editorOf(page).locator('ul[data-type="taskList"] li', { hasText: "Book the room" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Task list" }).getAttribute("aria-pressed"), "true");

    // A link typed as javascript: is refused; a plain address becomes https.
    await page.keyboard.press("Shift+Home");
    await page.getByRole("button", { name: "Link" }).click();
    await page.getByLabel("Link address").fill("javascript:alert(1)");
    await page.getByRole("button", { name: "Apply" }).click();
    await page.getByText("Only web (http, https) and e-mail links can be added.").waitFor();
    await page.getByLabel("Link address").fill("example.com/room");
    await page.getByRole("button", { name: "Apply" }).click();
    const link = editorOf(page).locator("a", { hasText: "Book the room" });
    assert.equal(await link.getAttribute("href"), "https://example.com/room");

    // A plain click while editing only places the caret; Ctrl+click opens it through the launcher.
    await link.click();
    assert.deepEqual(await page.evaluate(() => window.__standin.opened), []);
    await link.click({ modifiers: ["Control"] });
    await page.waitForFunction(() => window.__standin.opened.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__standin.opened), ["https://example.com/room"]);
    assert.equal(new URL(page.url()).pathname, "/app/page/p-2");
    await shot(page, "editor-formatting");
    await page.context().close();
  });

  it("renders what page bodies hold without running anything: unsafe links, images and attachments", async () => {
    const p1 = serverPage("p-1");
    p1.content = {
      type: "doc",
      content: [
        {
          type: "paragraph",
          content: [
            {
              type: "text",
              text: "bad link",
              marks: [{ type: "link", attrs: { href: "javascript:window.__pwned=1" } }],
            },
          ],
        },
        { type: "image", attrs: { src: "javascript:window.__pwned=2", alt: "bad image" } },
        {
          type: "fileAttachment",
          attrs: {
            url: "https://files.example.com/r.pdf",
            fileId: "f1",
            filename: "report <b>.pdf",
            contentType: "application/pdf",
            sizeBytes: 2_500_000,
          },
        },
      ],
    };
    const page = await signedIn("ada@example.com");
    await openPage(page, "Getting started");
    const bad = editorOf(page).locator("a", { hasText: "bad link" });
    assert.equal(await bad.getAttribute("href"), "");
    await bad.click({ modifiers: ["Control"] });
    // The image view loads nothing for an address outside the allowed kinds and says the image is missing.
    await editorOf(page).getByText("Image not found").waitFor();
    assert.equal(await editorOf(page).locator("img").count(), 0);
    const attachment = editorOf(page).locator(".file-attachment");
    assert.equal(await attachment.locator("a").textContent(), "report <b>.pdf");
    assert.equal(await attachment.locator(".file-attachment-size").textContent(), "2.4 MB");
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(await page.evaluate(() => window.__standin.opened), []);
    await page.context().close();
  });

  it("a locked page is shown read-only, without collaboration", async () => {
    Object.assign(serverPage("p-2"), { locked_by: "u-grace", locked_by_name: "Grace Hopper" });
    const page = await signedIn("ada@example.com");
    await openPage(page, "Meeting notes");
    await page.getByText("This page is locked and can't be edited.").waitFor();
    await editorOf(page).getByText("Meeting notes body").waitFor();
    assert.equal(await editorOf(page).getAttribute("contenteditable"), "false");
    assert.equal(await editorOf(page).getAttribute("aria-readonly"), "true");
    assert.equal(await page.getByRole("button", { name: "Bold" }).isDisabled(), true);
    assert.equal(
      h().workspace.log.some((r) => r.path === "/api/v1/pages/p-2/collab-claim"),
      false,
    );
    await page.context().close();
  });

  it("without the collaboration service a page with a remote document is read-only until Retry reaches it", async () => {
    serverPage("p-2").has_collab_doc = true;
    const page = await signedIn("ada@example.com");
    await page.getByRole("treeitem", { name: "Meeting notes" }).waitFor();
    h().workspace.addRule({ path: "/collab", drop: true });
    await page.getByRole("treeitem", { name: "Meeting notes" }).click();
    await page.getByText("Live editing is unavailable right now. Showing the last saved version, read-only.").waitFor();
    assert.equal(await editorOf(page).getAttribute("contenteditable"), "false");
    await editorOf(page).getByText("Meeting notes body").waitFor();
    await shot(page, "editor-degraded");

    await fetch(`${h().apiUrl}/__control/rules/clear`, { method: "POST" });
    await page.getByRole("button", { name: "Retry" }).click();
    await page.locator('[data-testid="page-editor"][data-collab-state="ready"]').waitFor();
    assert.equal(await editorOf(page).getAttribute("contenteditable"), "true");
    await page.context().close();
  });

  it("edits made offline are merged with another user's and the merge banner offers the offline copy back", async () => {
    const ada = await signedIn("ada@example.com");
    await openPage(ada, "Getting started");
    await editorOf(ada).getByText("Getting started body").waitFor();
    h().workspace.addRule({ path: "/collab", drop: true });
    await fetch(`${h().apiUrl}/__control/collab/disconnect`, { method: "POST" });
    await ada.getByText("Editing offline").waitFor();
    await typeAtEnd(ada, " written offline");
    await ada.getByText("Saved on this device").waitFor();
    await ada.waitForFunction(
      () =>
        new Promise((resolve) => {
          const open = indexedDB.open("tamri-offline-bodies", 1);
          open.onsuccess = () => {
            const get = open.result.transaction("bodies").objectStore("bodies").get("p-1");
            get.onsuccess = () => resolve(!!get.result);
            get.onerror = () => resolve(false);
          };
          open.onerror = () => resolve(false);
        }),
    );
    await shot(ada, "editor-offline");

    // Grace changes the page meanwhile.
    await fetch(`${h().apiUrl}/__control/rules/clear`, { method: "POST" });
    const grace = await signedIn("grace@example.com");
    await openPage(grace, "Getting started");
    await typeAtEnd(grace, "");
    await grace.keyboard.press("Enter");
    await grace.keyboard.type("Grace was here");
    await grace.getByText("Saved", { exact: true }).waitFor();
    await grace.context().close();

    // Ada's editor reconnects and syncs; opening the page again reconciles the offline copy.
    await editorOf(ada).getByText("Grace was here").waitFor();
    await ada.getByRole("treeitem", { name: "Meeting notes" }).click();
    await ada.getByTestId("page-title").filter({ hasText: "Meeting notes" }).waitFor();
    await ada.getByRole("treeitem", { name: "Getting started" }).click();
    const banner = ada.getByTestId("merge-banner");
    await banner
      .getByText("Grace Hopper also edited this page while you were offline. Both sets of changes were merged.")
      .waitFor();
    assert.deepEqual(await paragraphTexts(ada), ["Getting started body written offline", "Grace was here"]);
    await shot(ada, "editor-merge-banner");

    await banner.getByRole("button", { name: "Review changes" }).click();
    const dialog = ada.getByRole("dialog", { name: "Version history" });
    await dialog.getByRole("button", { name: /Offline copy/ }).waitFor();
    await shot(ada, "editor-version-history");
    await dialog.getByRole("button", { name: "Close" }).click();

    await banner.getByRole("button", { name: "Restore my offline copy" }).click();
    await ada.getByText("Your offline copy was restored").waitFor();
    await editorOf(ada).getByText("Grace was here").waitFor({ state: "detached" });
    assert.deepEqual(await paragraphTexts(ada), ["Getting started body written offline"]);
    assert.deepEqual(consoleErrors(ada), []);
    await ada.context().close();
  });

  // Enter in a page's title goes on to the start of the body; keys typed before the body takes them are
  // held and go in once it does. Each case: how the user gets to the body (Enter in the title, or a click
  // on the loading body), the words typed then, and the body's lines the user and the server then hold.
  for (const { name, prepare, typed, lines, delay = 0 } of [
    {
      name: "a new page, the body ready",
      prepare: async (page) => {
        await newPageTitled(page, "Trip");
        await page.keyboard.press("Enter");
      },
      typed: ["Pack the tent"],
      lines: ["Pack the tent"],
    },
    {
      name: "a new page whose body is still loading",
      prepare: async (page) => {
        // The editor's code is held back and the collaboration service refuses connections: every key
        // below is typed before the body takes keys, through its loading and connecting stages.
        page.releaseEditor = await holdEditorCode(page);
        h().workspace.addRule({ path: "/collab", drop: true });
        await newPageTitled(page, "Trip", { bodyReady: false });
        await page.keyboard.press("Enter");
      },
      typed: ["Typed while loading", "second line, ünïcödé"],
      lines: ["Typed while loading", "second line, ünïcödé"],
    },
    {
      name: "keys typed steadily while the body turns ready",
      prepare: async (page) => {
        // Without the collaboration service the new page's body takes keys after its fallback, in the
        // middle of the words below: none may fall between the holding field and the editor.
        h().workspace.addRule({ path: "/collab", drop: true });
        await newPageTitled(page, "Trip", { bodyReady: false });
        await page.keyboard.press("Enter");
      },
      typed: ["abcdefghijklmnopqrstuvwxyz0123456789".repeat(3)],
      lines: ["abcdefghijklmnopqrstuvwxyz0123456789".repeat(3)],
      delay: 30,
    },
    {
      name: "a page with a body: a new first line above it",
      prepare: async (page) => {
        await openPage(page, "Getting started");
        await page.getByTestId("page-title").click();
        await page.keyboard.press("End");
        await page.keyboard.press("Enter");
      },
      typed: ["A new first line"],
      lines: ["A new first line", "Getting started body"],
    },
    {
      name: "a page opened without the collaboration service, a click on its loading body",
      prepare: async (page) => {
        page.releaseEditor = await holdEditorCode(page);
        h().workspace.addRule({ path: "/collab", drop: true });
        await page.getByRole("treeitem", { name: "Meeting notes" }).click();
        await page.getByTestId("page-title").filter({ hasText: "Meeting notes" }).waitFor();
        await page.locator(".editor-loading").click({ position: { x: 300, y: 60 } });
      },
      typed: ["Clicked while loading"],
      lines: ["Clicked while loading", "Meeting notes body"],
    },
  ])
    it(`Enter in the title moves the caret to the start of the body: ${name}`, async () => {
      const page = await signedIn("ada@example.com");
      await prepare(page);
      for (const [index, line] of typed.entries()) {
        if (index > 0) await page.keyboard.press("Enter");
        await page.keyboard.type(line, { delay });
      }
      if (page.releaseEditor) {
        // Held until the editor takes keys: the field the words went into.
        assert.equal(await page.getByTestId("held-typing").inputValue(), typed.join("\n"));
        page.releaseEditor();
      }
      await fetch(`${h().apiUrl}/__control/rules/clear`, { method: "POST" });
      await until(
        "the typed words in the body",
        async () => JSON.stringify(await paragraphTexts(page)) === JSON.stringify(lines),
      );
      // The caret stays in the body, after the words.
      assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("page-editor-content")), true);
      await page.keyboard.type("!");
      await until(
        "a key typed after them",
        async () => (await paragraphTexts(page)).at(typed.length - 1) === `${typed.at(-1)}!`,
      );
      const id = new URL(page.url()).pathname.split("/").pop();
      await until("the words on the server", () => {
        const texts = JSON.stringify(serverPage(id)?.content ?? null);
        return lines.every((line) => texts.includes(JSON.stringify(line).slice(1, -1)));
      });
      await shot(page, `editor-title-enter-${typed.length}`);
      assert.deepEqual(consoleErrors(page), []);
      await page.context().close();
    });

  it("replayed offline uploads are rewritten in the open document and in documents opened later", async () => {
    serverPage("p-1").content = {
      type: "doc",
      content: [
        { type: "paragraph", content: [{ type: "text", text: "pictures" }] },
        { type: "image", attrs: { src: "tamri-local://localhost/tmp-1" } },
        { type: "image", attrs: { src: "tamri-local://localhost/tmp-2" } },
      ],
    };
    const ada = await signedIn("ada@example.com");
    await openPage(ada, "Getting started");
    await editorOf(ada).locator('.page-image[data-src="tamri-local://localhost/tmp-1"]').waitFor();
    await ada.evaluate(() =>
      window.dispatchEvent(
        new CustomEvent("tamri-upload-replayed", {
          detail: { tempId: "tmp-1", url: "https://files.example.com/one.png" },
        }),
      ),
    );
    await editorOf(ada).locator('.page-image[data-src="https://files.example.com/one.png"]').waitFor();

    // Remembered earlier: applied when the page opens.
    const grace = await h().newPage();
    await grace.addInitScript(() =>
      localStorage.setItem(
        "tm-replayed-uploads",
        JSON.stringify({ "tmp-2": { url: "https://files.example.com/two.png", at: Date.now() } }),
      ),
    );
    await signIn(grace, "grace@example.com");
    await openPage(grace, "Getting started");
    await editorOf(grace).locator('.page-image[data-src="https://files.example.com/two.png"]').waitFor();
    await editorOf(ada).locator('.page-image[data-src="https://files.example.com/two.png"]').waitFor();
    assert.equal(await editorOf(grace).locator('.page-image[data-src^="tamri-local:"]').count(), 0);
    await ada.context().close();
    await grace.context().close();
  });
});
