// The real window under Xvfb: the built program starts with no session on the sign-in page under its
// title bar, a password sign-in against the local workspace server leads into the application, and
// (where the native page cache is built in) a restart with the server gone shows the application from
// the local cache with the offline banner. Screenshots go to e2e/output/.
//
// The program's built-in API base URL is http://localhost:8080 (the local development server), so the
// workspace server listens there for the length of the test.
//   node e2e/window.mjs           (re-runs itself under xvfb-run and a private D-Bus session)
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, existsSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { createWorkspaceServer } from "../devserver/server.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const root = join(here, "..", "..");
const outputDir = join(here, "output");
const tamri = process.env.TAMRI_BIN ?? join(root, "build", "tamri");
const invokeBin = process.env.TAMRI_INVOKE_BIN ?? join(root, "build", "tamri-invoke");

if (!process.env.TAMRI_WINDOW_TEST_INNER) {
  const result = spawnSync("xvfb-run", ["-a", "-s", "-screen 0 1280x860x24", "dbus-run-session", "--", process.execPath, fileURLToPath(import.meta.url)], {
    stdio: "inherit",
    env: { ...process.env, TAMRI_WINDOW_TEST_INNER: "1" },
  });
  process.exit(result.status ?? 1);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, predicate, timeoutMs = 30_000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (predicate()) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

function screenshot(name) {
  const file = join(outputDir, `${name}.png`);
  execFileSync("import", ["-window", "root", file]);
  return file;
}

/** The colour of one pixel of a screenshot, as "r,g,b". */
function pixel(file, x, y) {
  const text = execFileSync("convert", [file, "-format", `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, "info:"]).toString();
  return text.trim();
}

function startProgram(dirs) {
  const child = spawn(tamri, [], {
    env: {
      ...process.env,
      XDG_DATA_HOME: dirs.data,
      XDG_CACHE_HOME: dirs.cache,
      XDG_CONFIG_HOME: dirs.config,
      TAMRI_SKIP_UPDATE_CHECK: "1",
      VITE_API_URL: "http://localhost:8080",
    },
    stdio: ["ignore", "ignore", "pipe"],
  });
  child.stderrText = "";
  child.stderr.on("data", (chunk) => (child.stderrText += chunk));
  return child;
}

async function stopProgram(child) {
  if (child.exitCode !== null) return;
  child.kill("SIGTERM");
  const deadline = Date.now() + 5000;
  while (child.exitCode === null && Date.now() < deadline) await sleep(50);
  if (child.exitCode === null) child.kill("SIGKILL");
}

function hasNativeCache() {
  const r = spawnSync(invokeBin, [], {
    input: '{"cmd":"get_cached_user","args":{}}\n',
    env: { ...process.env, XDG_DATA_HOME: mkdtempSync(join(tmpdir(), "tamri-probe-")), TAMRI_SKIP_UPDATE_CHECK: "1" },
  });
  return !String(r.stdout).includes("not found");
}

async function main() {
  assert.ok(existsSync(tamri), `the program is not built: ${tamri}`);
  mkdirSync(outputDir, { recursive: true });
  const base = mkdtempSync(join(tmpdir(), "tamri-window-"));
  const dirs = { data: join(base, "data"), cache: join(base, "cache"), config: join(base, "config") };
  const server = createWorkspaceServer();
  await server.listen(8080, "127.0.0.1");
  await server.listen(8080, "::1").catch(() => {});
  const seen = (method, path) => server.log.some((r) => r.method === method && r.path === path);
  let program;
  try {
    // 1. No session: the sign-in page (its provider buttons ask for the configuration) under the title bar.
    program = startProgram(dirs);
    await waitFor("the sign-in page", () => seen("GET", "/api/v1/auth/oauth/config"));
    // The title bar row is the bar's own colour once the page has painted.
    await waitFor("the first paint", () => pixel(screenshot("window-login"), 400, 16) === "249,248,246", 20_000);
    await sleep(500);
    screenshot("window-login");
    const windows = execFileSync("xwininfo", ["-root", "-tree"]).toString();
    assert.match(windows, /"Tamri"/, "a window titled Tamri");
    assert.equal(seen("GET", "/api/v1/me"), false, "no session check without a session");
    console.log("ok - the sign-in page shows under the title bar");

    // 2. Sign in with a password: the e-mail field has the focus; the pointer keeps the window focused.
    execFileSync("xdotool", ["mousemove", "640", "420"]);
    execFileSync("xdotool", ["type", "--delay", "15", "ada@example.com"]);
    execFileSync("xdotool", ["key", "Tab"]);
    execFileSync("xdotool", ["type", "--delay", "15", "password123"]);
    execFileSync("xdotool", ["key", "Return"]);
    await waitFor("the application", () => seen("GET", "/api/v1/workspaces") && seen("GET", "/api/v1/me"));
    await waitFor("the page list", () => seen("GET", "/api/v1/workspaces/ws-1/pages"));
    await sleep(800);
    screenshot("window-signed-in");
    const loginRequest = server.log.find((r) => r.path === "/api/v1/auth/login");
    assert.equal(loginRequest.body.email, "ada@example.com");
    assert.ok(!program.stderrText.includes("password123"), "the password never reaches the log");
    console.log("ok - a password sign-in leads into the application");
    await stopProgram(program);

    // 3. Restart with the server gone: the application from the local cache and the offline banner.
    if (!hasNativeCache()) {
      console.log("skip - restart offline: this build has no native page cache commands");
      return;
    }
    await server.close();
    program = startProgram(dirs);
    await sleep(8000);
    const offline = screenshot("window-offline");
    assert.equal(pixel(offline, 900, 48), "254,243,199", "the offline banner across the top");
    console.log("ok - a restart without the server shows the application from the local cache");
  } finally {
    if (program) await stopProgram(program);
    await server.close();
    rmSync(base, { recursive: true, force: true });
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error("not ok -", error.message);
    process.exit(1);
  },
);
