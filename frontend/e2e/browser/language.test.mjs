// No English left: every screen, menu and dialog in French and in German, checked against every English
// text of the translations (what the screens show and what their controls are named).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { root } from "../harness.mjs";
import { harness as h, shot } from "./context.mjs";

/** The translations as the front end holds them: {en, fr, de} of flat "namespace.key" → text. */
function translations() {
  const dir = join(root, "src", "i18n", "texts");
  const out = { en: {}, fr: {}, de: {} };
  const flatten = (value, prefix, into) => {
    if (typeof value === "string") into[prefix] = value;
    else for (const [key, inner] of Object.entries(value)) flatten(inner, `${prefix}.${key}`, into);
  };
  for (const file of readdirSync(dir).filter((f) => f.endsWith(".ts"))) {
    // Each file is one object literal of texts, exported as it is.
    const texts = new Function(readFileSync(join(dir, file), "utf8").replace(/^export default/m, "return"))();
    for (const language of ["en", "fr", "de"]) flatten(texts[language], file.replace(/\.ts$/, ""), out[language]);
  }
  return out;
}

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const asWord = (piece) => new RegExp(`(?<![\\p{L}])${escape(piece)}(?![\\p{L}])`, "u");

/**
 * The English pieces a screen in `language` must not show: each English text that the language says
 * otherwise, cut at its placeholders and markup into pieces of at least four characters, leaving out
 * pieces that are words of the language's own texts as well ("Version", "Offline", "total").
 */
function englishPieces(language) {
  const all = translations();
  const own = Object.values(all[language]).join("\n");
  const pieces = new Set();
  for (const [key, english] of Object.entries(all.en)) {
    if (all[language][key] === english) continue;
    for (const piece of english.split(/\{\{[^}]*\}\}|<\/?\w+>/)) {
      const text = piece
        .trim()
        .replace(/^[·:,.(]+|[·:,(]+$/g, "")
        .trim();
      if (text.length >= 4 && /\p{L}{2}/u.test(text) && !asWord(text).test(own)) pieces.add(text);
    }
  }
  return [...pieces];
}

// What the workspace holds is the user's, not the interface's: page titles and bodies, names, files.
const DATA = [
  "Getting started body",
  "Getting started",
  "Meeting notes body",
  "Meeting notes",
  "Ada's workspace",
  "Ada Lovelace",
  "notes.txt",
  "Name",
  "Default view",
];

/**
 * Everything the screen shows or names right now (texts, labels, tooltips, placeholders), but the title
 * bar, whose labels stay in English by design.
 */
async function shownTexts(page) {
  return page.evaluate(() => {
    const named = [...document.querySelectorAll("[aria-label], [title], [placeholder], [alt], [aria-description]")]
      .filter((el) => !el.closest(".desktop-titlebar"))
      .flatMap((el) =>
        ["aria-label", "title", "placeholder", "alt", "aria-description"]
          .map((a) => el.getAttribute(a))
          .filter(Boolean),
      );
    const values = [...document.querySelectorAll("input[type=submit], input[type=button], option")].map(
      (el) => el.value || el.textContent,
    );
    return [document.body.innerText, ...named, ...values].join("\n");
  });
}

function englishIn(text, pieces) {
  let rest = text;
  for (const data of DATA) rest = rest.split(data).join(" ");
  return pieces.filter((piece) => asWord(piece).test(rest));
}

describe("every text in French and German", () => {
  for (const language of ["fr", "de"])
    it(`${language}: no English on any screen, menu or dialog`, async () => {
      const pieces = englishPieces(language);
      assert.ok(pieces.length > 300, "the English texts are read");
      h().workspace.data.files.push({
        id: "f-1",
        workspace_id: "ws-1",
        filename: "notes.txt",
        content_type: "text/plain",
        size_bytes: 67_379,
        url: "/api/v1/files/f-1/content",
        created_by: "u-ada",
        created_at: "2026-01-01T10:00:00Z",
        bytes: Buffer.alloc(67_379, 7),
      });
      const page = await h().newPage();
      await page.addInitScript((l) => localStorage.setItem("tm_language", l), language);
      const seen = [];
      const check = async (where) => {
        // Let the screen settle (lazy chunks, answers, tooltips are not needed here).
        await page.waitForLoadState("networkidle").catch(() => {});
        const found = englishIn(await shownTexts(page), pieces);
        if (found.length) seen.push(`${where}: ${found.join(" | ")}`);
        await shot(page, `language-${language}-${where}`);
      };

      for (const path of ["/login", "/register", "/forgot-password"]) {
        await page.goto(`${h().appUrl}${path}`);
        await page.locator("form").waitFor();
        await check(path.slice(1));
      }
      await page.goto(`${h().appUrl}/login`);
      await page.locator('input[type="email"]').fill("ada@example.com");
      await page.locator('input[type="password"]').fill("password123");
      await page.locator('form button[type="submit"]').click();
      await page.getByTestId("user-name").waitFor();
      await check("home");

      await page.getByRole("treeitem", { name: "Getting started" }).click();
      await page.locator('[data-testid="page-editor"][data-collab-state="ready"]').waitFor();
      await check("page");
      await page.getByTestId("page-view").locator('[aria-haspopup="menu"]').last().click();
      await page.getByRole("menu").waitFor();
      await check("page-menu");
      await page.getByRole("menu").getByRole("menuitem").first().click();
      await page.getByTestId("move-dialog").waitFor();
      await check("move-dialog");
      await page.keyboard.press("Escape");
      await page.getByRole("treeitem", { name: "Meeting notes" }).click({ button: "right" });
      await page.getByRole("menu").waitFor();
      await check("tree-menu");
      await page.getByRole("menu").locator(".menu-item.danger").click();
      await page.getByTestId("confirm-dialog").waitFor();
      await check("delete-dialog");
      await page.keyboard.press("Escape");
      await page.locator(".editor-text-button").click();
      await page.locator(".version-history").waitFor();
      await check("version-history");
      await page.keyboard.press("Escape");
      await page.keyboard.press("Control+k");
      await page.getByRole("dialog").waitFor();
      await page.keyboard.type("meet");
      await page.getByRole("option", { name: /Meeting notes/ }).waitFor();
      await check("search");
      await page.keyboard.press("Escape");

      for (const [index, where] of ["files", "settings", "admin"].entries()) {
        await page
          .locator(".sidebar-nav a.nav-item")
          .nth(index + 1)
          .click();
        await page.locator(".screen h1").waitFor();
        await check(where);
      }
      await page.locator(".files-table, .settings, .admin-page").first().waitFor();
      await page.locator(".sidebar-nav a.nav-item").nth(1).click();
      await page.locator(".files-table").waitFor();
      // The row's delete button (its download button comes first).
      await page.locator(".files-actions button.danger").first().click();
      await page.getByTestId("confirm-dialog").waitFor();
      await check("files-delete-dialog");
      await page.keyboard.press("Escape");

      // A new database, named in the language, with its table and tools.
      await page.locator(".sidebar-nav a.nav-item").first().click();
      await page.locator(".home-actions button").nth(1).click();
      await page.locator(".database-view").waitFor();
      await check("database");

      // Offline: the banner and the sync panel.
      h().workspace.addRule({ path: "/api/*", drop: true });
      h().workspace.addRule({ path: "/health", drop: true });
      await page.evaluate(() => window.dispatchEvent(new Event("offline")));
      await page.getByTestId("offline-banner").waitFor();
      await page.getByTestId("sync-status-dot").click();
      await page.getByTestId("sync-status-panel").waitFor();
      await check("offline");

      assert.deepEqual(seen, [], `English shown in ${language}`);
      await page.context().close();
    });
});
