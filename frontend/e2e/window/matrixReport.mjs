// What the offline matrix prints: the table of where each edit ended against where it must end, and,
// when the scenario fails, what tells why (the window's nodes, the device's queue, the server's last
// requests, the program's log and its last warnings).
import assert from "node:assert/strict";
import { copyFileSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { invoke, outputDir, pageWarnings, programLog, screenshot, ui } from "./lib.mjs";

/** Prints where each case's edit ended, as read once its stretch was over, and fails on any that ended
 *  elsewhere than its table says. */
export function reportCases(CASES, ended) {
  const report = CASES.map((c) => ({ ...c, ended: ended.get(c.id) ?? "unknown" }));
  console.table(
    report.map(({ id, edit, end, other, expect, ended: got }) => ({ id, edit, end, other, expect, ended: got })),
  );
  assert.deepEqual(
    report.filter((c) => c.ended !== c.expect).map((c) => `${c.id}: expected ${c.expect}, ended ${c.ended}`),
    [],
  );
}

/** Keeps what tells why a run failed: files in e2e/output/ and lines in the run's output. */
export function reportFailure({ dirs, server }) {
  screenshot("window-offline-matrix-failed");
  writeFileSync(join(outputDir, "window-offline-matrix-failed.json"), JSON.stringify(ui.nodes(), null, 1));
  const queue = invoke(dirs, [
    { cmd: "get_sync_queue_entries", args: {} },
    { cmd: "get_failed_sync_entries", args: {} },
  ]);
  writeFileSync(join(outputDir, "window-offline-matrix-failed-queue.json"), JSON.stringify(queue, null, 1));
  writeFileSync(
    join(outputDir, "window-offline-matrix-failed-server-log.json"),
    JSON.stringify(server.log.slice(-120), null, 1),
  );
  const log = programLog(dirs);
  if (log) copyFileSync(log, join(outputDir, "window-offline-matrix-failed-program.log"));
  // What the run's own output keeps of it: the program's last warnings and the server's last requests.
  const warnings = log
    ? readFileSync(log, "utf8")
        .split("\n")
        .filter((line) => /WARN|ERROR|\[editor\]|\[sync\]/i.test(line))
    : [];
  console.error(
    `  the program's last warnings:\n${warnings
      .slice(-25)
      .map((line) => `    ${line.slice(0, 300)}`)
      .join("\n")}`,
  );
  console.error(pageWarnings());
  const requests = server.log
    .slice(-30)
    .map((r) => `    ${new Date(r.at).toISOString().slice(11, 23)} ${r.method} ${r.path}`);
  console.error(`  the server's last requests:\n${requests.join("\n")}`);
}
