// Benchmark of the prefetch planner: the built front end in chromium, signed in to the local workspace
// server holding 500 pages (bodies of about 20 KB, two pictures of about 20 KB each). The planner runs its
// passes (the next one is asked for as soon as one ends, by the connectivity flag going off and on again,
// instead of waiting for the minute of the background re-run) until a pass finds nothing left to fetch.
// For each pass: pages, bytes, time, and the longest stall of the page's thread while the pass ran (a 10 ms
// timer's drift). The floor is the same pages and pictures fetched straight, one after the other, in the
// same page: its time and its longest stall. The native side is a lean in-memory stand-in here (sizes and
// ids only), so the figures are the front end's own.
//
//   node bench/prefetch_planner.mjs [pages] [--profile]
// --profile prints where the time of the passes' long stretches went (see support/profile.mjs).
import { fileURLToPath } from "node:url";
import { startHarness } from "../frontend/e2e/harness.mjs";
import { setHarness, signIn } from "../frontend/e2e/browser/context.mjs";
import { seedPicturePages } from "../frontend/e2e/window/fixtures.mjs";
import { printProfile } from "./support/profile.mjs";

const PAGES = Number(process.argv.find((a) => /^\d+$/.test(a)) ?? 500);
const PROFILE = process.argv.includes("--profile");
// The front end's build reads its package from the working folder.
process.chdir(fileURLToPath(new URL("../frontend", import.meta.url)));

// Runs in the page before the app: the drift probe, the pass recorder and the lean native cache.
function instrument() {
  const probe = { stalls: [] };
  let expected = performance.now() + 10;
  setInterval(() => {
    const now = performance.now();
    probe.stalls.push([now, Math.max(0, now - expected)]);
    expected = now + 10;
  }, 10);
  window.__bench = { probe, passes: [], longTasks: [] };
  // The figures of a stretch of time, worked out here: handing the whole record over to the bench
  // would itself hold up the page's thread longer and longer as the record grows.
  window.__bench.worst = (from, to) => {
    const inside = ([t]) => t >= from && t <= to;
    const longest = (list) => list.filter(inside).reduce((m, [, d]) => Math.max(m, d), 0);
    const tasks = window.__bench.longTasks.filter(inside);
    return {
      stall: longest(probe.stalls),
      longTask: longest(tasks),
      // When in the stretch its long tasks began (ms from its start) and how long they took.
      longTasksAt: tasks.map(([t, d]) => `${(t - from).toFixed(0)}+${d.toFixed(0)}`),
    };
  };
  // Tasks of the page's thread longer than 50 ms, as the browser reports them: a late timer without one is
  // the machine's scheduling, not the page's work.
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__bench.longTasks.push([entry.startTime, entry.duration]);
  }).observe({ type: "longtask", buffered: true });
  window.addEventListener("tamri-prefetch-pass", (event) => {
    window.__bench.passes.push({ ...event.detail, endedAt: performance.now() });
  });
  const pages = new Map();
  const files = new Map();
  // The stand-in's call log would keep every file's base64 text alive; the bench keeps none.
  window.__standin.calls.push = () => 0;
  const o = window.__standin.overrides;
  o.cache_page = ({ page }) => {
    const body = page.content == null ? null : JSON.stringify(page.content);
    pages.set(page.id, { bytes: body ? body.length : 0, cachedFor: body ? page.updated_at : null });
    return [];
  };
  o.cache_file_data = ({ file_id, data_base64, server_url }) => {
    files.set(server_url, { id: file_id, size: data_base64.length });
    return null;
  };
  o.list_cached_file_urls = () =>
    [...files].map(([server_url, f]) => ({ server_url, local_url: `tamri-local://localhost/${f.id}` }));
  o.get_page_cache_headroom = () => 52428800 - [...pages.values()].reduce((sum, p) => sum + p.bytes, 0);
  o.get_prefetch_candidates = () =>
    [...pages].map(([id, p]) => ({
      id,
      has_content: p.bytes > 0,
      content_bytes: p.bytes,
      yjs_state_bytes: 0,
      db_bytes: 0,
      cached_for: p.cachedFor,
      last_viewed_at: null,
      page_type: "document",
      dirty: false,
      prefetch_attempts: 0,
      prefetch_failed_at: null,
    }));
  o.cache_page_meta = () => null;
  o.record_prefetch_failure = () => null;
}

const worst = (page, from, to) => page.evaluate(([a, b]) => window.__bench.worst(a, b), [from, to]);
const mb = (bytes) => (bytes / 1048576).toFixed(2);

const h = await startHarness();
setHarness(h);
try {
  const pages = seedPicturePages(h.workspace, { count: PAGES, base: h.apiUrl });
  const page = await h.newPage();
  await page.addInitScript(instrument);
  await signIn(page);
  const cdp = PROFILE ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.start");
  }

  const rows = [];
  for (let pass = 1; ; pass++) {
    await page.waitForFunction((n) => window.__bench.passes.length >= n, pass, { timeout: 600_000 });
    const { result, elapsedMs, endedAt } = await page.evaluate((n) => window.__bench.passes[n - 1], pass);
    rows.push({ pass, ...result, elapsedMs, ...(await worst(page, endedAt - elapsedMs, endedAt)) });
    if (result.fetched === 0) {
      if (cdp) printProfile("prefetch passes", (await cdp.send("Profiler.stop")).profile);
      break;
    }
    await page.evaluate(() => {
      window.dispatchEvent(new Event("offline"));
      window.dispatchEvent(new Event("online"));
    });
  }

  // The page idle for as long as an average pass: the machine's own timer noise.
  const idleMs = rows.reduce((sum, r) => sum + r.elapsedMs, 0) / Math.max(1, rows.length - 1);
  const idle = await page.evaluate(async (ms) => {
    const start = performance.now();
    await new Promise((resolve) => setTimeout(resolve, ms));
    return { start, end: performance.now() };
  }, idleMs);
  const idleStall = (await worst(page, idle.start, idle.end)).stall;

  // The floor: the same transfers, straight.
  const urls = h.workspace.data.pages.flatMap((p) => [
    `${h.apiUrl}/api/v1/pages/${p.id}`,
    ...p.content.content.filter((n) => n.type === "image").map((n) => n.attrs.src),
  ]);
  const floor = await page.evaluate(async (list) => {
    const token = localStorage.getItem("tm_access_token");
    const start = performance.now();
    let bytes = 0;
    for (const url of list) {
      const response = await fetch(url, { headers: { Authorization: `Bearer ${token}` } });
      bytes += (await response.arrayBuffer()).byteLength;
    }
    return { start, end: performance.now(), bytes };
  }, urls);
  const floorStall = (await worst(page, floor.start, floor.end)).stall;

  console.log(`prefetch planner, ${pages.length} pages (~20 KB bodies, 2 pictures of ~20 KB each)`);
  console.log("pass  pages  MiB    time (s)  stopped    longest stall (ms)  longest task (ms)");
  let totalPages = 0;
  let totalBytes = 0;
  let totalMs = 0;
  for (const r of rows) {
    totalPages += r.fetched;
    totalBytes += r.bytes;
    totalMs += r.elapsedMs;
    console.log(
      `${String(r.pass).padStart(4)}  ${String(r.fetched).padStart(5)}  ${mb(r.bytes).padStart(5)}  ${(r.elapsedMs / 1000).toFixed(2).padStart(8)}  ${r.stoppedBecause.padEnd(9)}  ${r.stall.toFixed(0).padStart(6)}  ${r.longTask.toFixed(0).padStart(18)}${r.longTasksAt.length ? `  at ${r.longTasksAt.join(", ")}` : ""}`,
    );
  }
  const spacing = totalPages * 250;
  const floorMs = floor.end - floor.start;
  console.log(
    `total: ${totalPages} pages, ${mb(totalBytes)} MiB in ${(totalMs / 1000).toFixed(1)} s (${(spacing / 1000).toFixed(1)} s of it the 250 ms pauses between pages)`,
  );
  console.log(
    `floor: the same ${urls.length} answers (${mb(floor.bytes)} MiB) fetched straight in ${(floorMs / 1000).toFixed(1)} s, longest stall ${floorStall.toFixed(0)} ms`,
  );
  console.log(`ratio (planner time without its pauses / floor): ${((totalMs - spacing) / floorMs).toFixed(2)}`);
  console.log(
    `longest stall while a pass ran: ${Math.max(...rows.map((r) => r.stall)).toFixed(0)} ms (limit 100 ms); idle page for ${(idleMs / 1000).toFixed(1)} s: ${idleStall.toFixed(0)} ms`,
  );
  console.log(
    `longest task of the page's thread while a pass ran: ${Math.max(...rows.map((r) => r.longTask)).toFixed(0)} ms (0: none over 50 ms)`,
  );
  await page.context().close();
} finally {
  await h.close();
}
