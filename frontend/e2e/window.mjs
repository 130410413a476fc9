// The real-window tests: the built program under Xvfb against the local workspace server. Each file
// window/*.test.mjs is one scenario (its default export, an async function); they run one after the
// other. Screenshots go to e2e/output/.
//
//   node e2e/window.mjs [name-filter]
//
// The program's built-in API base URL is http://localhost:8080, so the workspace server listens there.
// Where the machine allows it the whole run gets a private network namespace (loopback only), so port
// 8080 and the sign-in listener's port are its own even when other runs use them at the same time.
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const self = fileURLToPath(import.meta.url);

function privateNetworkWorks() {
  return spawnSync("unshare", ["-n", "sh", "-c", "ip link set lo up"], { stdio: "ignore" }).status === 0;
}

if (!process.env.TAMRI_WINDOW_TEST_INNER) {
  const display = [
    "xvfb-run",
    "-a",
    "-s",
    "-screen 0 1280x860x24",
    "dbus-run-session",
    "--",
    process.execPath,
    self,
    ...process.argv.slice(2),
  ];
  const command = privateNetworkWorks()
    ? ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", ...display]
    : display;
  const result = spawnSync(command[0], command.slice(1), {
    stdio: "inherit",
    env: { ...process.env, TAMRI_WINDOW_TEST_INNER: "1" },
  });
  process.exit(result.status ?? 1);
}

const { tamri } = await import("./window/lib.mjs");
if (!existsSync(tamri)) {
  console.error(`not ok - the program is not built: ${tamri}`);
  process.exit(1);
}
const filter = process.argv[2] ?? "";
const files = readdirSync(join(here, "window"))
  .filter((f) => f.endsWith(".test.mjs") && f.includes(filter))
  .sort();
let failed = 0;
for (const file of files) {
  const started = Date.now();
  try {
    const scenario = await import(join(here, "window", file));
    await scenario.default();
    console.log(`ok - ${file} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    failed += 1;
    console.error(`not ok - ${file}: ${error?.stack ?? error}`);
  }
}
console.log(`${files.length - failed} of ${files.length} window scenarios passed`);
process.exit(failed ? 1 : 0);
