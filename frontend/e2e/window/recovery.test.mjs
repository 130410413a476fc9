// The page's process dies (as it does when the web engine crashes): instead of keeping a dead picture,
// the window loads the page again and the user is back in the workspace, still signed in. The log says
// what happened.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { newDirs, programLog, screenshot, signIn, startProgram, startWorkspaceServer, stopProgram, ui, waitFor } from "./lib.mjs";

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

export default async function pageProcessRecovery() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  let program;
  try {
    program = startProgram(dirs);
    await signIn();
    const [first] = pageProcesses(program.pid);
    assert.ok(first, "the program runs its page in a process of its own");

    process.kill(first, "SIGKILL");
    await waitFor("the log line of the reload", () =>
      logText(dirs).includes("window: the page's process crashed; loading the page again"),
    );
    await waitFor("a new page process", () => pageProcesses(program.pid).some((pid) => pid !== first));
    await ui.waitForNode("tree item", "Meeting notes");
    await ui.waitForText("Ada Lovelace");
    screenshot("window-page-process-recovered");
    assert.equal(program.exitCode, null, "the program itself kept running");
  } finally {
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
