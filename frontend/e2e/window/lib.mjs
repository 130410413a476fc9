// What the real-window tests share: the program and its folders, the local workspace server on the
// program's built-in API address, screenshots, the harness for planting or reading local data, and a
// driver that reads and acts on the window through the accessibility bus (what a user sees, not pixels).
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, mkdirSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { createWorkspaceServer } from "../../devserver/server.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
export const root = join(here, "..", "..", "..");
export const outputDir = join(here, "..", "output");
export const tamri = process.env.TAMRI_BIN ?? join(root, "build", "tamri");
export const invokeBin = process.env.TAMRI_INVOKE_BIN ?? join(root, "build", "tamri-invoke");
const atspi = join(here, "atspi.py");

// TAMRI_WINDOW_TRACE=1 reports each stretch of more than 1.5 s in which this process (and so the
// workspace server in it) could not answer anything.
if (process.env.TAMRI_WINDOW_TRACE) {
  let last = Date.now();
  setInterval(() => {
    const now = Date.now();
    if (now - last > 1500) console.error(`event loop blocked ${now - last} ms until ${new Date(now).toISOString()}`);
    last = now;
  }, 500).unref();
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Lets this process's event loop run pending I/O. The driver's calls below block the process while they
 * run (a walk of the accessibility tree takes a second or more on a busy machine), and the workspace
 * server lives in this same process: without a turn of the loop between calls, a chain of steps keeps it
 * from answering for many seconds and the program takes the server for gone. Two turns: one to accept a
 * connection, one to read and answer its request.
 */
export async function letServerRun() {
  for (let i = 0; i < 2; i++) await new Promise((resolve) => setImmediate(resolve));
}

// The window's nodes as read for the present turn of a wait (see `waitFor`), and whether a wait's
// predicate is running, in which a read of the nodes asks for them to be read without blocking instead.
let snapshot = null;
let inWait = false;
class SnapshotNeeded extends Error {}

/** Runs one turn of a wait's predicate. A predicate that reads the window's nodes is run again with
 *  the nodes read by a driver process this process does not wait on: a walk of the tree takes seconds
 *  on a busy machine, and the workspace server in this process keeps answering meanwhile. */
async function holds(predicate) {
  try {
    inWait = true;
    return await predicate();
  } catch (error) {
    if (!(error instanceof SnapshotNeeded)) throw error;
  } finally {
    inWait = false;
  }
  snapshot = await atspiAsync("nodes");
  try {
    return await predicate();
  } finally {
    snapshot = null;
  }
}

/** Polls `predicate` (sync or async) until it holds; fails with `what` after `timeoutMs`, naming a
 *  screenshot of the screen as it was then. */
export async function waitFor(what, predicate, timeoutMs = 30_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    await letServerRun();
    if (await holds(predicate)) return;
    if (Date.now() > end) {
      let shot = "";
      try {
        shot = ` (the screen then: ${screenshot(`timed-out-${Date.now()}`)})`;
      } catch {
        // No display to take it from.
      }
      // What the window showed, for a run whose screenshots are not at hand.
      let shown = "";
      try {
        shown = `\n  the window showed: ${ui.texts().join(" | ").slice(0, 1500)}`;
      } catch {
        // No window to read.
      }
      throw new Error(`timed out waiting for ${what}${shot}${shown}${programEnd()}${pageWarnings()}`);
    }
    await sleep(150);
  }
}

/** How the program started last ended, when it ended on its own (a crash shows as its signal). */
function programEnd() {
  if (!lastProgram || (lastProgram.exitCode === null && lastProgram.signalCode === null)) return "";
  if (lastProgram.killedByRunner) return "";
  const how = lastProgram.signalCode ? `signal ${lastProgram.signalCode}` : `exit code ${lastProgram.exitCode}`;
  // Why, when it said so: a program that cannot start writes the reason as its last lines.
  const said = lastProgram.stderrText
    .split("\n")
    .filter((line) => line.trim() && !/^dbus-daemon|^SpiRegistry/.test(line))
    .slice(-6)
    .map((line) => `\n    ${line.slice(0, 300)}`)
    .join("");
  return `\n  the program had ended: ${how}${said}`;
}

/** The page's last console warnings and the editor's records (given with TAMRI_LOG=debug), for a failure. */
export function pageWarnings() {
  const lines = [...(lastProgram?.outputLines ?? []), ...(lastProgram?.stderrText ?? "").split("\n")].filter((line) =>
    /CONSOLE .*(WARN|ERROR)|\[editor\]|\[sync\]/.test(line),
  );
  return lines.length
    ? `\n  the page's last warnings:\n${lines
        .slice(-15)
        .map((line) => `    ${line.slice(0, 300)}`)
        .join("\n")}`
    : "";
}

export function screenshot(name) {
  mkdirSync(outputDir, { recursive: true });
  const file = join(outputDir, `${name}.png`);
  execFileSync("import", ["-window", "root", file]);
  return file;
}

/** Fresh data, cache and config folders for one program; `remove` deletes them. */
export function newDirs() {
  const base = mkdtempSync(join(tmpdir(), "tamri-window-"));
  return {
    base,
    data: join(base, "data"),
    cache: join(base, "cache"),
    config: join(base, "config"),
    remove: () => rmSync(base, { recursive: true, force: true }),
  };
}

/** The local workspace server on the program's built-in API address (localhost:8080). */
export async function startWorkspaceServer() {
  const server = createWorkspaceServer();
  await server.listen(8080, "127.0.0.1");
  await server.listen(8080, "::1").catch(() => {});
  server.seen = (method, path) => server.log.some((r) => r.method === method && r.path === path);
  return server;
}

/** The program started last (whose terminal a failure reads). */
let lastProgram = null;

export function startProgram(dirs, env = {}) {
  const child = spawn(tamri, [], {
    env: {
      ...process.env,
      XDG_DATA_HOME: dirs.data,
      XDG_CACHE_HOME: dirs.cache,
      XDG_CONFIG_HOME: dirs.config,
      TAMRI_SKIP_UPDATE_CHECK: "1",
      VITE_API_URL: "http://localhost:8080",
      // The page's console to the terminal, whose last warnings a failed wait prints.
      TAMRI_LOG: "debug",
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
    // The program's own folder: a file dialog opens where it runs, and a screen reader's walk over a
    // dialog listing a big folder (this checkout) takes many seconds per step.
    cwd: dirs.base,
  });
  lastProgram = child;
  child.stderrText = "";
  child.stderr.on("data", (chunk) => (child.stderrText += chunk));
  // The terminal's last lines: the program's records (the page's console goes to standard error at
  // TAMRI_LOG=debug).
  child.outputLines = [];
  child.stdout.setEncoding("utf8");
  let partial = "";
  child.stdout.on("data", (chunk) => {
    const lines = (partial + chunk).split("\n");
    partial = lines.pop();
    child.outputLines.push(...lines);
    if (child.outputLines.length > 2000) child.outputLines.splice(0, child.outputLines.length - 1000);
  });
  return child;
}

export async function stopProgram(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.killedByRunner = true;
  child.kill("SIGTERM");
  const deadline = Date.now() + 5000;
  while (child.exitCode === null && child.signalCode === null && Date.now() < deadline) await sleep(50);
  if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
}

/** The program's log file in its data folder ("Tamri.log"), or null while it has none. */
export function programLog(dirs) {
  if (!existsSync(dirs.data)) return null;
  const found = readdirSync(dirs.data, { recursive: true }).find((f) => String(f).endsWith("Tamri.log"));
  return found ? join(dirs.data, String(found)) : null;
}

/** Runs invocations through the harness on the same data folder (the database may be open in the window too). */
export function invoke(dirs, invocations) {
  const input = invocations.map((i) => JSON.stringify(i)).join("\n") + "\n";
  const result = spawnSync(invokeBin, [], {
    input,
    env: { ...process.env, XDG_DATA_HOME: dirs.data, TAMRI_SKIP_UPDATE_CHECK: "1" },
  });
  return String(result.stdout)
    .split("\n")
    .filter((line) => line.startsWith("{"))
    .map((line) => JSON.parse(line))
    .filter((answer) => !("event" in answer));
}

function atspiCall(...args) {
  const result = spawnSync("/usr/bin/python3", [atspi, ...args], { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
  if (result.status !== 0) throw new Error(`accessibility driver failed: ${result.stderr}`);
  return JSON.parse(result.stdout);
}

/** As atspiCall, without blocking this process while the driver runs. */
function atspiAsync(...args) {
  return new Promise((resolve, reject) => {
    const child = spawn("/usr/bin/python3", [atspi, ...args], { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    child.stdout.setEncoding("utf8").on("data", (chunk) => (out += chunk));
    child.stderr.setEncoding("utf8").on("data", (chunk) => (err += chunk));
    child.on("error", reject);
    child.on("close", (status) => {
      if (status !== 0) return reject(new Error(`accessibility driver failed: ${err}`));
      try {
        resolve(JSON.parse(out));
      } catch (error) {
        reject(error);
      }
    });
  });
}

function xdotool(...args) {
  execFileSync("xdotool", args.map(String));
}

/** The window as the accessibility bus reports it. */
export const ui = {
  /** Every named or texted node: {role, name, text, x, y, w, h, states}. */
  nodes() {
    if (snapshot) return snapshot;
    if (inWait) throw new SnapshotNeeded();
    return atspiCall("nodes");
  },
  /** Every text the window shows (names and texts), in document order. */
  texts() {
    return ui
      .nodes()
      .flatMap((n) => [n.name, n.text])
      .filter(Boolean);
  },
  has(text) {
    return ui.texts().some((t) => t.includes(text));
  },
  find(role, name) {
    return (
      ui.nodes().find((n) => n.role === role && (name instanceof RegExp ? name.test(n.name) : n.name === name)) ?? null
    );
  },
  async waitForText(text, timeoutMs = 30_000) {
    await waitFor(`the text "${text}"`, () => ui.has(text), timeoutMs);
  },
  async waitForGone(text, timeoutMs = 30_000) {
    await waitFor(`the text "${text}" to go`, () => !ui.has(text), timeoutMs);
  },
  async waitForNode(role, name, timeoutMs = 30_000) {
    let node = null;
    await waitFor(`a ${role} "${name}"`, () => (node = ui.find(role, name)) !== null, timeoutMs);
    return node;
  },
  /**
   * Starts listening for `text` to appear in the window, for a message shown only for a few seconds (a
   * toast), which polling the tree can miss on a busy machine. Resolves once the listener is ready, with
   * `seen`, a promise that resolves when the text appeared and fails after `timeoutMs`.
   */
  async catchText(text, timeoutMs = 60_000) {
    const child = spawn("/usr/bin/python3", [atspi, "catch", text, String(timeoutMs / 1000)], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    const lines = [];
    let wake = () => {};
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      lines.push(...chunk.split("\n").filter(Boolean));
      wake();
    });
    const exited = new Promise((resolve) => child.on("exit", resolve));
    const line = (wanted) =>
      new Promise((resolve) => {
        const check = () => {
          if (wanted.some((w) => lines.includes(w))) resolve(true);
        };
        wake = check;
        check();
        void exited.then(() => resolve(wanted.some((w) => lines.includes(w))));
      });
    if (!(await line(["ready"]))) throw new Error(`could not listen for the text "${text}"`);
    const seen = line(["found", "missing"]).then(() => {
      if (!lines.includes("found")) throw new Error(`the text "${text}" did not appear`);
    });
    // A scenario that fails before it awaits the catch must end alone: left unhandled, the rejection
    // would end the runner and every scenario after it. Awaiting `seen` still rejects.
    seen.catch(() => {});
    return { seen };
  },
  /** The node's default action (a click for buttons and links), once the window shows the node: a part
   *  of the window that is drawn again (a row after a save, a page that reloads) is missing for a moment. */
  async action(role, name, timeoutMs = 15_000) {
    await waitFor(
      `a ${role} "${name}" to act on`,
      async () => (await atspiAsync("action", role, name)) === true,
      timeoutMs,
    );
  },
  async focus(role, name, timeoutMs = 15_000) {
    await waitFor(
      `a ${role} "${name}" to focus`,
      async () => (await atspiAsync("focus", role, name)) === true,
      timeoutMs,
    );
  },
  /** Replaces the text of the focused editable field at once (a long path typed key by key may lose a key). */
  setFocusedText(text) {
    if (!ui.trySetFocusedText(text)) throw new Error("no focused field takes text");
  },
  /** As setFocusedText; false while no focused field takes text (a dialog still opening). */
  trySetFocusedText(text) {
    return atspiCall("settext", text) === true;
  },
  /** A real pointer click at the middle of the node (button 1, or 3 for the context menu). */
  async click(role, name, button = 1) {
    const node = await ui.waitForNode(role, name);
    xdotool("mousemove", Math.round(node.x + node.w / 2), Math.round(node.y + node.h / 2));
    xdotool("click", button);
  },
  type(text) {
    xdotool("type", "--delay", 15, "--", text);
  },
  key(...keys) {
    xdotool("key", ...keys);
  },
};

/** Signs in through the window's sign-in form and waits for the application's sidebar. */
export async function signIn(
  email = "ada@example.com",
  password = "password123",
  landmark = { role: "tree item", name: "Meeting notes" },
) {
  // A first start on a cold machine (the web engine's own start included) can take a while.
  await ui.waitForText("Welcome back", 60_000);
  await ui.focus("entry", "Email you@example.com");
  ui.type(email);
  await ui.focus("password text", "Password ••••••••");
  ui.type(password);
  await ui.action("push button", "Sign in");
  // What shows once the application is in: a node (role and name) or a text.
  if (landmark.role) await ui.waitForNode(landmark.role, landmark.name);
  else await ui.waitForText(landmark.text);
}
