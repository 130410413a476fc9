// First run: the run command (scripts/launch.sh, the end of scripts/run.sh) starts the local workspace
// server with the demo workspace beside the real program and prints the demo sign-in; signing in with it
// reaches the workspace and its pages; closing the window stops the server and frees port 8080. Before
// that, every kind of demo record goes through the native cache commands, which must accept them all.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import net from "node:net";
import { join } from "node:path";
import { demoData } from "../../devserver/demo.mjs";
import { invoke, newDirs, root, screenshot, tamri, ui, waitFor } from "./lib.mjs";

function portFree(port) {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.once("error", () => resolve(false));
    probe.listen(port, "127.0.0.1", () => probe.close(() => resolve(true)));
  });
}

function demoRecordsAreCached() {
  const dirs = newDirs();
  try {
    const data = demoData();
    const ws = data.workspaces[0];
    const { password: _password, ...user } = data.users[0];
    const calls = [
      { cmd: "cache_user", args: { user } },
      { cmd: "cache_workspaces", args: { workspaces: data.workspaces } },
      { cmd: "cache_pages", args: { workspace_id: ws.id, pages: data.pages } },
      { cmd: "cache_favorites", args: { favorites: data.favorites } },
      ...data.databases.flatMap((database) => [
        { cmd: "cache_database", args: { database } },
        {
          cmd: "cache_database_rows",
          args: { database_id: database.id, rows: data.rows.filter((r) => r.database_id === database.id) },
        },
      ]),
      { cmd: "get_cached_pages", args: { workspace_id: ws.id } },
      { cmd: "get_cached_database_by_page", args: { page_id: "p-tasks" } },
      { cmd: "get_cached_database_rows", args: { database_id: "db-tasks" } },
    ];
    const answers = invoke(dirs, calls);
    assert.equal(answers.length, calls.length, JSON.stringify(answers));
    answers.forEach((answer, index) => assert.ok("ok" in answer, `${calls[index].cmd}: ${JSON.stringify(answer)}`));
    const [pages, database, rows] = answers.slice(-3).map((a) => a.ok);
    assert.equal(pages.length, data.pages.length);
    assert.equal(database.properties.length, 7);
    assert.equal(rows.length, data.rows.length);
  } finally {
    dirs.remove();
  }
}

export default async function firstRun() {
  demoRecordsAreCached();

  const dirs = newDirs();
  const run = spawn(join(root, "scripts", "launch.sh"), [], {
    env: {
      ...process.env,
      TAMRI_BIN: tamri,
      VITE_API_BASE_URL: "",
      XDG_DATA_HOME: dirs.data,
      XDG_CACHE_HOME: dirs.cache,
      XDG_CONFIG_HOME: dirs.config,
      TAMRI_SKIP_UPDATE_CHECK: "1",
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let printed = "";
  run.stdout.on("data", (chunk) => (printed += chunk));
  run.stderr.on("data", () => {}); // the program's log
  const exited = new Promise((resolve) => run.once("exit", (code) => resolve(code)));
  try {
    await waitFor("the printed demo sign-in", () => /demo sign-in: \S+ \/ \S+/.test(printed));
    const [, email, password] = /demo sign-in: (\S+) \/ (\S+)/.exec(printed);

    await ui.waitForText("Welcome back", 60_000);
    await ui.focus("entry", "Email you@example.com");
    ui.type(email);
    await ui.focus("password text", "Password ••••••••");
    ui.type(password);
    await ui.action("push button", "Sign in");
    for (const title of ["Welcome to Tamri", "Product roadmap", "Meeting notes", "Brand assets", "Tasks"])
      await ui.waitForNode("tree item", title);
    await ui.waitForText("Northwind Product Team");
    screenshot("window-firstrun-workspace");

    await ui.click("tree item", "Welcome to Tamri");
    await ui.waitForText("Things to try");
    screenshot("window-firstrun-page");

    // Closing the window ends the run command, and the server with it.
    await ui.action("push button", "Close");
    assert.equal(await exited, 0);
    assert.equal(await portFree(8080), true, "port 8080 is free once the window is closed");
  } finally {
    if (run.exitCode === null) {
      run.kill("SIGTERM");
      await exited;
    }
    dirs.remove();
  }
}
