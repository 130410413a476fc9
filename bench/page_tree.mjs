// Benchmark of the sidebar's page tree: the built front end in chromium, signed in to the local workspace
// server holding a large workspace (by default 500 pages: 100 at the top, each fifth with 4 children,
// every branch open; titles of every script). Figures, each the longest task of the page's thread (as the
// browser reports tasks over 50 ms) and the longest stall of a 10 ms timer:
//   - first display: from the sign-in press until the tree shows its rows and the page is idle;
//   - scrolling: the sidebar scrolled from the top to the bottom, one step a frame;
//   - a list change: the pages' list fetched again (the connectivity flag going off and on again);
// each beside the same measure for a workspace of 5 pages, measured in the same run (the floor). The
// prefetch planner is held idle (no room in the page cache) so its passes do not mix into the figures.
//
//   node bench/page_tree.mjs [pages] [--profile]
// --profile prints where each phase's time went with 500 pages (the functions with the most time of their
// own); with TAMRI_READABLE_BUILD=1 the names are the source's.
import { fileURLToPath } from "node:url";
import { startHarness } from "../frontend/e2e/harness.mjs";
import { setHarness } from "../frontend/e2e/browser/context.mjs";
import { pageRecord } from "../frontend/devserver/data.mjs";
import { printProfile } from "./support/profile.mjs";

const PAGES = Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 500);
const PROFILE = process.argv.includes("--profile");
// The front end's build reads its package from the working folder.
process.chdir(fileURLToPath(new URL("../frontend", import.meta.url)));

const TITLES = ["Meeting notes", "Café menu", "東京 trip plan", "Заметки", "ملاحظات الفريق", "Roadmap 🚀", "Ideas"];

function seedTree(server, count) {
  const pages = [];
  const expanded = {};
  const top = Math.ceil(count / 5);
  for (let i = 0; pages.length < count && i < top; i++) {
    const id = `tree-${String(i).padStart(4, "0")}`;
    pages.push(
      pageRecord({ id, workspace_id: "ws-1", title: `${TITLES[i % TITLES.length]} ${i + 1}`, position: i + 1 }),
    );
    if (i % 5 === 0) {
      expanded[id] = true;
      for (let k = 0; k < 4 && pages.length < count; k++) {
        pages.push(
          pageRecord({
            id: `${id}-${k}`,
            workspace_id: "ws-1",
            parent_id: id,
            title: `${TITLES[(i + k) % TITLES.length]} ${i + 1}.${k + 1}`,
            position: k + 1,
          }),
        );
      }
    }
  }
  // Every other top page gets the remaining children so the count is exact.
  for (let i = 0; pages.length < count; i++) {
    const parent = `tree-${String((i % top) * 1).padStart(4, "0")}`;
    expanded[parent] = true;
    pages.push(
      pageRecord({
        id: `extra-${i}`,
        workspace_id: "ws-1",
        parent_id: parent,
        title: `${TITLES[i % TITLES.length]} extra ${i + 1}`,
        position: 10 + i,
      }),
    );
  }
  server.data.pages = pages;
  return expanded;
}

// Runs in the page before the app: the stall probe, the long-task recorder, an idle prefetch planner.
function instrument(expanded) {
  const probe = [];
  let expected = performance.now() + 10;
  setInterval(() => {
    const now = performance.now();
    probe.push([now, Math.max(0, now - expected)]);
    expected = now + 10;
  }, 10);
  window.__bench = { probe, longTasks: [] };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__bench.longTasks.push([entry.startTime, entry.duration]);
  }).observe({ type: "longtask", buffered: true });
  window.__standin.calls.push = () => 0;
  window.__standin.overrides.get_page_cache_headroom = () => 0;
  // The stand-in keeps its cache by writing all of it to local storage after each change; the native
  // cache does no such work on the page's thread, so the bench keeps none of it.
  window.__standin.keepInMemory = true;
  // Branches open as a user left them.
  localStorage.setItem("tm-page-tree", JSON.stringify({ state: { expanded }, version: 0 }));
}

const worst = (list, from, to) => list.filter(([t]) => t >= from && t <= to).reduce((m, [, d]) => Math.max(m, d), 0);

async function idle(page) {
  // Two quiet frames after the next idle period.
  await page.evaluate(
    () =>
      new Promise((resolve) =>
        requestIdleCallback(() => requestAnimationFrame(() => requestAnimationFrame(resolve)), { timeout: 10_000 }),
      ),
  );
}

async function measure(h, count) {
  const expanded = seedTree(h.workspace, count);
  const page = await h.newPage();
  await page.addInitScript(instrument, expanded);
  const figures = {};
  const cdp = PROFILE && count > 5 ? await page.context().newCDPSession(page) : null;
  if (cdp) await cdp.send("Profiler.enable");
  const window = async (name, act) => {
    const from = await page.evaluate(() => performance.now());
    if (cdp) await cdp.send("Profiler.start");
    await act();
    await idle(page);
    const to = await page.evaluate(() => performance.now());
    if (cdp) printProfile(`${name}, ${count} pages`, (await cdp.send("Profiler.stop")).profile);
    const { probe, longTasks } = await page.evaluate(() => window.__bench);
    figures[name] = { task: worst(longTasks, from, to), stall: worst(probe, from, to), ms: to - from };
  };

  await page.goto(`${h.appUrl}/login`);
  await page.getByLabel("Email").fill("ada@example.com");
  await page.getByLabel("Password").fill("password123");
  await idle(page);
  await window("first display", async () => {
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.locator('[role="treeitem"]').first().waitFor({ timeout: 120_000 });
  });
  const shown = await page.locator('[role="treeitem"]').first().getAttribute("aria-setsize");
  await window("scrolling", async () => {
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          const scroller = document.querySelector(".sidebar-scroll");
          const step = () => {
            const before = scroller.scrollTop;
            scroller.scrollTop += 120;
            if (scroller.scrollTop === before) resolve();
            else requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
        }),
    );
  });
  await window("a list change", async () => {
    await page.evaluate(() => {
      window.dispatchEvent(new Event("offline"));
      window.dispatchEvent(new Event("online"));
    });
    await page.waitForResponse((r) => r.url().includes("/pages"), { timeout: 60_000 }).catch(() => {});
  });
  await page.context().close();
  return { figures, shown };
}

const h = await startHarness();
setHarness(h);
try {
  const floor = await measure(h, 5);
  const ours = await measure(h, PAGES);
  console.log(`page tree, ${PAGES} pages (top-level set size of the first row: ${ours.shown}) beside 5 pages`);
  console.log("phase            longest task (ms)  floor   longest stall (ms)  floor   phase time (ms)");
  for (const name of Object.keys(ours.figures)) {
    const o = ours.figures[name];
    const f = floor.figures[name];
    console.log(
      `${name.padEnd(15)}  ${o.task.toFixed(0).padStart(17)}  ${f.task.toFixed(0).padStart(5)}  ${o.stall.toFixed(0).padStart(18)}  ${f.stall.toFixed(0).padStart(5)}  ${o.ms.toFixed(0).padStart(15)}`,
    );
  }
  console.log("(0: no task over 50 ms; the goal is none over 50 ms with 500 pages)");
} finally {
  await h.close();
}
