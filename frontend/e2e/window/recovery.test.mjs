// The page's process dies (as it does when the web engine crashes): instead of keeping a dead picture,
// the window loads the page again and the user is back in the workspace, still signed in. The log says
// what happened.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  newDirs,
  programLog,
  screenshot,
  signIn,
  startProgram,
  startWorkspaceServer,
  stopProgram,
  ui,
  waitFor,
} from "./lib.mjs";

/** The ids of the web engine's page processes below `root` (the program's own process). */
function pageProcesses(root) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), { ppid: Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]), stat });
    } catch {
      // the process ended meanwhile
    }
  }
  const below = (pid) => {
    for (let p = parents.get(pid)?.ppid; p; p = parents.get(p)?.ppid) if (p === root) return true;
    return false;
  };
  return [...parents.keys()].filter((pid) => below(pid) && parents.get(pid).stat.includes("(WebKitWebProces"));
}

const logText = (dirs) => {
  const file = programLog(dirs);
  return file ? readFileSync(file, "utf8") : "";
};

/**
 * An accessibility client that stays connected (as a screen reader does): `next()` resolves to its next
 * line, `ask()` has it look for the text again.
 */
function watcher(text) {
  const atspi = join(fileURLToPath(new URL(".", import.meta.url)), "atspi.py");
  const child = spawn("/usr/bin/python3", [atspi, "watch", text], { stdio: ["pipe", "pipe", "ignore"] });
  const lines = [];
  let waiting = null;
  let buffer = "";
  child.stdout.on("data", (chunk) => {
    buffer += chunk;
    for (let at = buffer.indexOf("\n"); at >= 0; at = buffer.indexOf("\n")) {
      lines.push(buffer.slice(0, at));
      buffer = buffer.slice(at + 1);
    }
    if (waiting && lines.length) waiting(lines.shift());
  });
  return {
    next: () => new Promise((resolve) => (lines.length ? resolve(lines.shift()) : (waiting = resolve))),
    ask: () => child.stdin.write("again\n"),
    stop: () => child.kill(),
  };
}

export default async function pageProcessRecovery() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  let program;
  let reader;
  try {
    program = startProgram(dirs);
    await signIn();
    reader = watcher("Ada Lovelace");
    assert.equal(await reader.next(), "ready");
    const [first] = pageProcesses(program.pid);
    assert.ok(first, "the program runs its page in a process of its own");

    process.kill(first, "SIGKILL");
    await waitFor("the log line of the reload", () =>
      logText(dirs).includes("window: the page's process crashed; loading the page again"),
    );
    await waitFor("a new page process", () => pageProcesses(program.pid).some((pid) => pid !== first));
    await ui.waitForNode("tree item", "Meeting notes");
    await ui.waitForText("Ada Lovelace");
    // The screen reader that listened before the death reaches the new page too.
    reader.ask();
    assert.equal(await reader.next(), "found", "a connected screen reader reads the reloaded page");
    screenshot("window-page-process-recovered");
    assert.equal(program.exitCode, null, "the program itself kept running");
  } finally {
    reader?.stop();
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
