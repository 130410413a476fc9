// Helpers of the database browser tests: the local server's REST operations as Ada, waiting for the
// server state a screen's writes lead to, the sync engine's cycle, and the table's parts and actions.
import { harness as h } from "./context.mjs";

/** The local server's REST operations as Ada, for seeding and for reading its state. */
export async function serverApi() {
  const base = h().apiUrl;
  const login = await fetch(`${base}/api/v1/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: "ada@example.com", password: "password123" }),
  });
  const { access_token: token } = await login.json();
  const call = async (method, path, body) => {
    const answer = await fetch(`${base}/api/v1${path}`, {
      method,
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return answer.status === 204 ? null : answer.json();
  };
  return {
    get: (path) => call("GET", path),
    post: (path, body) => call("POST", path, body),
    patch: (path, body) => call("PATCH", path, body),
  };
}

/** Waits until `check` (async) stops throwing: the server state the screen's writes lead to. */
export async function eventually(check, timeoutMs = 15_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > end) throw error;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
}

/**
 * What the sync engine does each cycle: when local edits are pending, ask for a replay. A write whose
 * request fails in transport (a time-out on a loaded machine) is queued locally and reaches the server so.
 */
export async function engineCycle(page) {
  const pending = await page.evaluate(() => {
    const count = window.__standin.queue().filter((e) => e.status === "pending").length;
    if (count) window.__standin.emit("sync-replay-request", count);
    return count;
  });
  if (pending) console.log(`# ${pending} writes were queued locally; replaying them`);
}

export const grid = (page) => page.getByRole("grid");
/** Data row `r` (1-based) and its cell in column `c` (0-based; the row's actions come first). */
export const cell = (page, r, c) =>
  grid(page)
    .getByRole("row")
    .nth(r)
    .getByRole("gridcell")
    .nth(c + 1);
export const columnNames = (page) => grid(page).locator("thead .db-column-name").allTextContents();
export const rowTexts = async (page) =>
  (
    await grid(page)
      .locator("tbody tr")
      .evaluateAll((rows) => rows.map((r) => [...r.querySelectorAll('[role="gridcell"]')].map((c) => c.textContent)))
  ).filter((cells) => cells.length > 0);

export async function addColumn(page, name, type) {
  await page.getByRole("button", { name: "Add a column" }).click();
  const form = page.getByRole("dialog", { name: "Add a column" });
  await form.getByLabel("Column name").fill(name);
  await form.getByLabel("Type").selectOption({ label: type });
  await form.getByRole("button", { name: "Add column" }).click();
  await grid(page).locator("thead").getByText(name, { exact: true }).waitFor();
}

/** Adds a row and types its name into the editor that opens in its first cell. */
export async function addRow(page, name) {
  const before = (await rowTexts(page)).length;
  await page.getByRole("button", { name: "New row" }).first().click();
  const editor = page.getByRole("textbox", { name: `Name, row ${before + 1}` });
  await editor.fill(name);
  await editor.press("Enter");
  await cell(page, before + 1, 0)
    .filter({ hasText: name })
    .waitFor();
}

export async function openDatabase(page, title) {
  await page.getByRole("link", { name: title }).click();
  await grid(page).waitFor();
}
