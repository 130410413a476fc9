// Browser-test harness: builds the front end against a local workspace server, serves the build with
// the app's fallback to index.html, and drives Debian's chromium through playwright-core. Every page
// gets the native bridge stand-in before its scripts run.
import http from "node:http";
import { mkdirSync, readFileSync, readdirSync, existsSync, statSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { chromium } from "playwright-core";
import { createWorkspaceServer } from "../devserver/server.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
export const root = join(here, "..");
export const outputDir = join(here, "output");
const distDir = join(root, "dist-e2e");
// The stand-in's area files register their commands before the stand-in itself is installed.
const standinDir = join(root, "devserver", "standin");
export const standinSource = [
  ...readdirSync(standinDir)
    .filter((f) => f.endsWith(".js"))
    .sort()
    .map((f) => readFileSync(join(standinDir, f), "utf8")),
  readFileSync(join(root, "devserver", "bridge-standin.js"), "utf8"),
].join("\n;\n");

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".json": "application/json",
  ".webmanifest": "application/manifest+json",
  ".svg": "image/svg+xml",
};

function serveDist() {
  const server = http.createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    let file = join(distDir, path);
    if (!file.startsWith(distDir) || !existsSync(file) || statSync(file).isDirectory())
      file = join(distDir, "index.html");
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ server, url: `http://127.0.0.1:${server.address().port}` })),
  );
}

export async function startHarness() {
  mkdirSync(outputDir, { recursive: true });
  const workspace = createWorkspaceServer();
  const apiUrl = await workspace.listen(0);
  await build({
    root,
    logLevel: "warn",
    mode: "production",
    // TAMRI_READABLE_BUILD=1 keeps names readable (for profiles of benchmarks).
    build: { outDir: distDir, emptyOutDir: true, ...(process.env.TAMRI_READABLE_BUILD ? { minify: false } : {}) },
    define: {
      "import.meta.env.VITE_API_BASE_URL": JSON.stringify(apiUrl),
      "import.meta.env.VITE_GOOGLE_AUTH_ENDPOINT": JSON.stringify(`${apiUrl}/fake-google/o/oauth2/v2/auth`),
      "import.meta.env.VITE_GITHUB_AUTH_ENDPOINT": JSON.stringify(`${apiUrl}/fake-github/login/oauth/authorize`),
    },
  });
  const app = await serveDist();
  // playwright gives every launch a fresh, temporary profile folder of its own (it refuses a
  // --user-data-dir argument), so no state survives between runs.
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });

  return {
    apiUrl,
    appUrl: app.url,
    workspace,
    /** A fresh browser context (empty storage) with the bridge stand-in installed on every page. */
    async newPage(standinOptions = {}) {
      const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
      await context.addInitScript(
        `${standinSource}\n;globalThis.installBridgeStandIn(window, ${JSON.stringify(standinOptions)});`,
      );
      const page = await context.newPage();
      page.consoleLines = [];
      page.on("console", (message) => page.consoleLines.push(`${message.type()}: ${message.text()}`));
      return page;
    },
    async close() {
      await browser.close();
      await workspace.close();
      await new Promise((resolve) => app.server.close(resolve));
    },
  };
}
