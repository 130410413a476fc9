// The run command's lifecycle (scripts/launch.sh, which scripts/run.sh ends in) with a stand-in for the
// app: the local workspace server with the demo workspace starts beside it and answers the printed
// sign-in; closing the app, SIGTERM or Ctrl-C leave no server and port 8080 free; a taken port stops
// the command before the app starts; --no-server or a configured server run the app alone.
//
//   node tests/scripts/launch_test.mjs
//
// Where the machine allows it the test runs in a private network namespace (loopback only), so port
// 8080 is its own even while other tests use it.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const self = fileURLToPath(import.meta.url);
const root = join(fileURLToPath(new URL(".", import.meta.url)), "..", "..");
const launch = join(root, "scripts", "launch.sh");
const serverScript = join(root, "frontend", "devserver", "server.mjs");

if (!process.env.TAMRI_LAUNCH_TEST_INNER) {
  const isolated = spawnSync("unshare", ["-n", "sh", "-c", "ip link set lo up"], { stdio: "ignore" }).status === 0;
  const command = isolated
    ? ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", process.execPath, self]
    : [process.execPath, self];
  const result = spawnSync(command[0], command.slice(1), {
    stdio: "inherit",
    env: { ...process.env, TAMRI_LAUNCH_TEST_INNER: "1" },
  });
  process.exit(result.status ?? 1);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function waitFor(what, predicate, timeoutMs = 60_000) {
  const end = Date.now() + timeoutMs;
  while (!(await predicate())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

/** The ids of the running processes whose parent is `pid`, with their command lines. */
function childrenOf(pid) {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .flatMap((name) => {
      try {
        const stat = readFileSync(`/proc/${name}/stat`, "utf8");
        const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
        if (ppid !== pid) return [];
        return [{ pid: Number(name), cmdline: readFileSync(`/proc/${name}/cmdline`, "utf8").split("\0").join(" ") }];
      } catch {
        return []; // gone meanwhile
      }
    });
}

/** True when a listening socket can be opened on 127.0.0.1:8080 (nothing holds the port). */
function portFree() {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.once("error", () => resolve(false));
    probe.listen(8080, "127.0.0.1", () => probe.close(() => resolve(true)));
  });
}

let dir;
before(() => {
  dir = mkdtempSync(join(tmpdir(), "tamri-launch-"));
  // The app's stand-in: notes its id and arguments, then runs until a line arrives on its fifo (the
  // window being closed) or a signal ends it.
  // (It gives up after five minutes, so a test run killed from outside leaves nothing behind for long.)
  writeFileSync(
    join(dir, "app"),
    '#!/usr/bin/env bash\necho "${TAMRI_SKIP_UPDATE_CHECK-unset}" > "$STANDIN_MARK.skip"\necho "$$ $*" > "$STANDIN_MARK"\nexec 3<>"$STANDIN_FIFO"\nread -r -t 300 -u 3 _\nexit 0\n',
  );
  chmodSync(join(dir, "app"), 0o755);
});
after(() => rmSync(dir, { recursive: true, force: true }));

let runs = 0;
let last = null;
const killQuietly = (pid) => {
  try {
    process.kill(pid, "SIGKILL");
  } catch {
    // already gone
  }
};
// A failed test leaves nothing running for the next one (the run command has a process group of its own).
afterEach(async () => {
  if (last && last.child.exitCode === null && last.child.signalCode === null) {
    killQuietly(-last.child.pid);
    await last.exited;
  }
  if (last?.server) killQuietly(last.server.pid);
  await waitFor("port 8080 to be free", portFree);
});
/** Starts the run command in a process group of its own; resolves once the app's stand-in runs. */
async function start(args = [], env = {}, { expectApp = true } = {}) {
  runs += 1;
  const mark = join(dir, `mark-${runs}`);
  const fifo = join(dir, `fifo-${runs}`);
  execFileSync("mkfifo", [fifo]);
  const child = spawn(launch, args, {
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
    env: {
      ...process.env,
      VITE_API_BASE_URL: "",
      ...env,
      TAMRI_BIN: join(dir, "app"),
      STANDIN_MARK: mark,
      STANDIN_FIFO: fifo,
    },
  });
  const run = { child, mark, fifo, stdout: "", stderr: "" };
  last = run;
  child.stdout.on("data", (chunk) => (run.stdout += chunk));
  child.stderr.on("data", (chunk) => (run.stderr += chunk));
  run.exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  if (expectApp) {
    await Promise.race([
      waitFor("the app's stand-in to start", () => existsSync(mark) && readFileSync(mark, "utf8").endsWith("\n")),
      run.exited.then((exit) => {
        throw new Error(`the run command ended early (${JSON.stringify(exit)}): ${run.stderr}`);
      }),
    ]);
    const [pid, ...rest] = readFileSync(mark, "utf8").trim().split(" ");
    run.appPid = Number(pid);
    run.appArgs = rest;
    run.skipUpdateCheck = readFileSync(`${mark}.skip`, "utf8").trim();
    run.server = childrenOf(child.pid).find((c) => c.cmdline.includes("devserver/server.mjs")) ?? null;
  }
  return run;
}

/** Closes the stand-in app the way its window closes: it ends by itself with status 0. */
function closeApp(run) {
  writeFileSync(run.fifo, "close\n");
}

async function call(path, body, token) {
  const response = await fetch(`http://localhost:8080${path}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
}

// One run at a time: they all use port 8080.
const serial = { concurrency: 1, timeout: 120_000 };

describe("the run command with the local workspace server", serial, () => {
  it("starts the demo server, prints a sign-in that works, passes the arguments, and stops the server with the app", async () => {
    const run = await start(["--some-app-flag"], { TAMRI_SKIP_UPDATE_CHECK: undefined });
    assert.deepEqual(run.appArgs, ["--some-app-flag"]);
    // The demo has no release server: the app starts without its update check.
    assert.equal(run.skipUpdateCheck, "1");
    assert.ok(run.server && alive(run.server.pid), "the server runs beside the app");
    assert.ok(run.server.cmdline.includes("--demo"), run.server.cmdline);

    // The lines reach this process through a pipe that may be read after the app's stand-in is seen.
    await waitFor("the run command's last line", () => run.stdout.includes("Close the window")).catch(() => {});
    const signIn = /demo sign-in: (\S+@\S+) \/ (\S+)/.exec(run.stdout);
    assert.ok(signIn, `the sign-in is printed: ${run.stdout}`);
    const login = await call("/api/v1/auth/login", { email: signIn[1], password: signIn[2] });
    assert.equal(login.status, 200);
    const token = login.body.access_token;
    const [workspace] = (await call("/api/v1/workspaces", undefined, token)).body;
    assert.equal(workspace.name, "Northwind Product Team");
    const pages = (await call(`/api/v1/workspaces/${workspace.id}/pages`, undefined, token)).body;
    assert.ok(pages.some((p) => p.title === "Welcome to Tamri" && p.parent_id === null));
    assert.ok(
      pages.some((p) => p.parent_id !== null),
      "nested pages",
    );
    // The second user of the demo signs in as well.
    const second = /second demo user.*: (\S+@\S+) \/ (\S+)/.exec(run.stdout);
    assert.equal((await call("/api/v1/auth/login", { email: second[1], password: second[2] })).status, 200);

    closeApp(run);
    assert.deepEqual(await run.exited, { code: 0, signal: null });
    assert.equal(alive(run.server.pid), false, "no server process is left");
    assert.equal(await portFree(), true, "port 8080 is free");
  });

  for (const [name, signal, toGroup] of [
    ["SIGTERM to the run command", "SIGTERM", false],
    ["Ctrl-C (SIGINT to the terminal's process group)", "SIGINT", true],
  ]) {
    it(`${name} stops the app and the server`, async () => {
      const run = await start();
      assert.ok(run.server && alive(run.server.pid));
      process.kill(toGroup ? -run.child.pid : run.child.pid, signal);
      const exit = await run.exited;
      assert.notEqual(exit.code, 0, JSON.stringify(exit));
      await waitFor("the app to end", () => !alive(run.appPid));
      assert.equal(alive(run.server.pid), false, "no server process is left");
      assert.equal(await portFree(), true, "port 8080 is free");
    });
  }

  it("says in one line that port 8080 is taken, and opens no app", async () => {
    const other = http.createServer((req, res) => res.end("someone else")).listen(8080, "127.0.0.1");
    await new Promise((resolve) => other.once("listening", resolve));
    try {
      const run = await start([], {}, { expectApp: false });
      const exit = await run.exited;
      assert.notEqual(exit.code, 0);
      const lines = run.stderr.trim().split("\n");
      assert.equal(lines.length, 1, run.stderr);
      assert.match(lines[0], /8080.*taken/);
      assert.equal(existsSync(run.mark), false, "the app did not start");
    } finally {
      await new Promise((resolve) => other.close(resolve));
    }
  });

  it("the server itself reports a taken port in one line with status 3", async () => {
    const other = net.createServer().listen(8080, "127.0.0.1");
    await new Promise((resolve) => other.once("listening", resolve));
    try {
      const result = spawnSync(process.execPath, [serverScript, "--demo", "--port", "8080"], { encoding: "utf8" });
      assert.equal(result.status, 3);
      assert.equal(result.stderr.trim().split("\n").length, 1, result.stderr);
      assert.match(result.stderr, /port 8080 is taken/);
    } finally {
      await new Promise((resolve) => other.close(resolve));
    }
  });
});

describe("the run command against a configured server", serial, () => {
  for (const [name, args, env] of [
    ["--no-server", ["--no-server"], {}],
    ["a build with VITE_API_BASE_URL", [], { VITE_API_BASE_URL: "https://tamri.example.com" }],
  ]) {
    it(`${name} runs the app alone`, async () => {
      const run = await start(args, { TAMRI_SKIP_UPDATE_CHECK: undefined, ...env });
      assert.deepEqual(run.appArgs, []);
      // A configured server is a real one: the app checks for updates as usual.
      assert.equal(run.skipUpdateCheck, "unset");
      assert.equal(run.server, null, "no server started");
      assert.equal(await portFree(), true, "nothing listens on 8080");
      assert.doesNotMatch(run.stdout, /sign-in/);
      closeApp(run);
      assert.deepEqual(await run.exited, { code: 0, signal: null });
    });
  }
});
