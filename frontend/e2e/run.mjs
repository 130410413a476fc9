// Browser tests: the built front end in chromium against the local workspace server and the native
// bridge stand-in. Every file browser/*.test.mjs adds its suites; the harness is started once for all
// of them and the server's data is reset before each test. Screenshots go to e2e/output/.
//   node e2e/run.mjs
import { after, before, beforeEach } from "node:test";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startHarness } from "./harness.mjs";
import { harness, setHarness } from "./browser/context.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));

before(async () => {
  setHarness(await startHarness());
});
after(() => harness().close());
beforeEach(() => harness().workspace.reset());

for (const file of readdirSync(join(here, "browser"))
  .filter((f) => f.endsWith(".test.mjs"))
  .sort())
  await import(join(here, "browser", file));
