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
//   node bench/page_tree.mjs [pages] [--profile] [--webkit]
// --webkit runs the same phases in a bare WebKitGTK window (the desktop program's engine; needs a display:
// `scripts/isolated.sh xvfb-run -a node bench/page_tree.mjs --webkit`). That engine reports no long
// tasks, so its figures are the longest time between two frames of the page and the longest stall, with
// the processor time the window's processes used in each phase (which the machine's other load does not
// stretch as it does the times between frames).
// --profile prints where each phase's time went with 500 pages (the functions with the most time of their
// own, and the engine's style, layout and paint work from a trace); with TAMRI_READABLE_BUILD=1 the names
// are the source's, and TRACE_DUMP=PREFIX writes each phase's trace to PREFIX-PHASE.json (for DevTools).
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { standinSource, startHarness } from "../frontend/e2e/harness.mjs";
import { setHarness } from "../frontend/e2e/browser/context.mjs";
import { pageRecord } from "../frontend/devserver/data.mjs";
import { printEngineWork, printProfile } from "./support/profile.mjs";

const PAGES = Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 500);
const PROFILE = process.argv.includes("--profile");
const WEBKIT = process.argv.includes("--webkit");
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
  let traced = [];
  cdp?.on("Tracing.dataCollected", ({ value }) => traced.push(...value));
  const traceEnd = () =>
    new Promise((resolve) => {
      cdp.once("Tracing.tracingComplete", resolve);
      void cdp.send("Tracing.end");
    });
  const window = async (name, act) => {
    const from = await page.evaluate(() => performance.now());
    if (cdp) {
      traced = [];
      await cdp.send("Tracing.start", {
        categories: "devtools.timeline,disabled-by-default-devtools.timeline",
        transferMode: "ReportEvents",
      });
      await cdp.send("Profiler.start");
    }
    await act();
    await idle(page);
    const to = await page.evaluate(() => performance.now());
    if (cdp) {
      printProfile(`${name}, ${count} pages`, (await cdp.send("Profiler.stop")).profile);
      await traceEnd();
      printEngineWork(`${name}, ${count} pages`, traced);
      if (process.env.TRACE_DUMP)
        writeFileSync(`${process.env.TRACE_DUMP}-${name.replace(/ /g, "_")}.json`, JSON.stringify(traced));
    }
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

// The page's side of a run in WebKitGTK: signs in, then goes through the phases as measure() does in
// chromium, each one's figures from the page's frames (the longest time between two) and the stall
// probe, posted to the window when done.
function driveInPage() {
  const frames = [];
  const frame = (t) => {
    frames.push([t, 0]);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const gaps = (from, to) => {
    const all = [];
    for (let i = 1; i < frames.length; i++)
      if (frames[i][0] >= from && frames[i - 1][0] <= to) all.push(frames[i][0] - frames[i - 1][0]);
    all.sort((a, b) => a - b);
    return { longest: all.at(-1) ?? 0, median: all[Math.floor(all.length / 2)] ?? 0 };
  };
  const until = (test) =>
    new Promise((resolve) => {
      const look = () => (test() ? resolve() : requestAnimationFrame(look));
      look();
    });
  // Quiet: no stall of the probe over 20 ms for 30 probe turns in a row.
  const quiet = () =>
    until(() => {
      const { probe } = window.__bench;
      return probe.length > 30 && probe.slice(-30).every(([, late]) => late < 20);
    });
  const worstOf = (list, from, to) =>
    list.filter(([t]) => t >= from && t <= to).reduce((m, [, d]) => Math.max(m, d), 0);
  const figures = {};
  const mark = (name) => window.webkit.messageHandlers.mark.postMessage(name);
  const phase = async (name, act) => {
    const from = performance.now();
    mark(`${name} start`);
    await act();
    await quiet();
    mark(`${name} end`);
    const to = performance.now();
    const { longest, median } = gaps(from, to);
    figures[name] = { task: longest, frame: median, stall: worstOf(window.__bench.probe, from, to), ms: to - from };
  };
  const type = (input, text) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const run = async () => {
    await until(
      () => document.querySelector('input[type="email"]') && document.querySelector('input[type="password"]'),
    );
    type(document.querySelector('input[type="email"]'), "ada@example.com");
    type(document.querySelector('input[type="password"]'), "password123");
    await quiet();
    await phase("first display", async () => {
      [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Sign in").click();
      await until(() => document.querySelector('[role="treeitem"]'));
    });
    const shown = document.querySelector('[role="treeitem"]').getAttribute("aria-setsize");
    await phase("scrolling", async () => {
      const scroller = document.querySelector(".sidebar-scroll");
      for (;;) {
        const before = scroller.scrollTop;
        scroller.scrollTop += 120;
        if (scroller.scrollTop === before) break;
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
    });
    await phase("a list change", async () => {
      const asked = performance.now();
      window.dispatchEvent(new Event("offline"));
      window.dispatchEvent(new Event("online"));
      await until(() =>
        performance.getEntriesByType("resource").some((r) => r.startTime >= asked && r.name.includes("/pages")),
      );
    });
    window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ figures, shown }));
  };
  if (location.pathname === "/login")
    addEventListener("DOMContentLoaded", () =>
      run().catch((e) => window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ error: String(e) }))),
    );
}

async function measureWebKit(h, count) {
  const expanded = seedTree(h.workspace, count);
  const dir = mkdtempSync(join(tmpdir(), "page-tree-webkit-"));
  try {
    const script = join(dir, "bench.js");
    writeFileSync(
      script,
      `${standinSource}\n;globalThis.installBridgeStandIn(window, {});\n(${instrument})(${JSON.stringify(expanded)});\n(${driveInPage})();`,
    );
    const runner = fileURLToPath(new URL("./support/webkit_page.py", import.meta.url));
    const child = spawn("/usr/bin/python3", [runner, `${h.appUrl}/login`, script], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    let out = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    const code = await new Promise((resolve) => child.on("exit", resolve));
    const answer = code === 0 ? JSON.parse(out) : { page: { error: `the window ended with ${code}` } };
    if (answer.page.error) throw new Error(`page tree in WebKitGTK, ${count} pages: ${answer.page.error}`);
    const { figures, shown } = answer.page;
    const used = answer.processor_ms;
    for (const name of Object.keys(figures)) figures[name].cpu = used[`${name} end`] - used[`${name} start`];
    return { figures, shown };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const h = await startHarness();
setHarness(h);
try {
  const floor = await (WEBKIT ? measureWebKit : measure)(h, 5);
  const ours = await (WEBKIT ? measureWebKit : measure)(h, PAGES);
  const engine = WEBKIT ? "WebKitGTK" : "chromium";
  console.log(
    `page tree in ${engine}, ${PAGES} pages (top-level set size of the first row: ${ours.shown}) beside 5 pages`,
  );
  const first = WEBKIT ? "longest frame (ms)" : " longest task (ms)";
  console.log(`phase           ${first}  floor   longest stall (ms)  floor   phase time (ms)`);
  for (const name of Object.keys(ours.figures)) {
    const o = ours.figures[name];
    const f = floor.figures[name];
    console.log(
      `${name.padEnd(15)}  ${o.task.toFixed(0).padStart(17)}  ${f.task.toFixed(0).padStart(5)}  ${o.stall.toFixed(0).padStart(18)}  ${f.stall.toFixed(0).padStart(5)}  ${o.ms.toFixed(0).padStart(15)}`,
    );
  }
  if (WEBKIT) {
    const { frame, cpu } = ours.figures.scrolling;
    console.log(
      `scrolling: median time between frames ${frame.toFixed(0)} ms; the window's processor time ${cpu.toFixed(0)} ms`,
    );
    const used = (figures) => Object.keys(figures).map((name) => `${name} ${figures[name].cpu.toFixed(0)}`);
    console.log(
      `processor time of the window's processes (ms): ${used(ours.figures).join(", ")}; floor: ${used(floor.figures).join(", ")}`,
    );
  }
  console.log("(0: no task over 50 ms; the goal is none over 50 ms with 500 pages)");
} finally {
  await h.close();
}
