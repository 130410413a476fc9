// The front end's npm install step of the set-up (scripts/npm_install.sh), with a stand-in for npm that
// notes each call: npm ci runs when node_modules is new or the lock file changed, not again while
// nothing changed, and again after a failed install; npm's warning that @hocuspocus/* wants Node 22 is
// left out of the output while every other warning stays.
//
//   node --test tests/scripts/npm_install_test.mjs
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(fileURLToPath(new URL(".", import.meta.url)), "..", "..");
const script = join(root, "scripts", "npm_install.sh");

const ENGINE_BLOCK = (pkg) =>
  [
    "npm warn EBADENGINE Unsupported engine {",
    `npm warn EBADENGINE   package: '${pkg}',`,
    "npm warn EBADENGINE   required: { node: '>=22' },",
    "npm warn EBADENGINE   current: { node: 'v20.20.2', npm: '11.19.1' }",
    "npm warn EBADENGINE }",
  ].join("\n");

let dir;
let frontend;
let bin;
before(() => {
  dir = mkdtempSync(join(tmpdir(), "tamri-npm-install-"));
  frontend = join(dir, "frontend");
  bin = join(dir, "bin");
  mkdirSync(frontend);
  mkdirSync(bin);
  // npm ci as far as the script can tell: a fresh node_modules, a line on standard output, warnings on
  // standard error, and the status the test asks for.
  writeFileSync(
    join(bin, "npm"),
    [
      "#!/usr/bin/env bash",
      'echo "$PWD $*" >> "$NPM_CALLS"',
      "rm -rf node_modules && mkdir node_modules",
      'echo "added 3 packages in 1s"',
      `cat >&2 <<'WARN'\n${ENGINE_BLOCK("@hocuspocus/server@4.8.0")}\nnpm warn deprecated glob@7.2.3: old\n${ENGINE_BLOCK("left-pad@9.0.0")}\nWARN`,
      'exit "${NPM_STATUS:-0}"',
      "",
    ].join("\n"),
  );
  chmodSync(join(bin, "npm"), 0o755);
  writeFileSync(join(frontend, "package.json"), '{"name":"f"}\n');
  writeFileSync(join(frontend, "package-lock.json"), '{"lockfileVersion":3,"v":1}\n');
});
after(() => rmSync(dir, { recursive: true, force: true }));

const calls = () =>
  existsSync(join(dir, "calls")) ? readFileSync(join(dir, "calls"), "utf8").trim().split("\n").filter(Boolean) : [];

function install(env = {}) {
  return spawnSync("bash", [script, frontend], {
    encoding: "utf8",
    env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, NPM_CALLS: join(dir, "calls"), ...env },
  });
}

describe("the npm install step", { concurrency: 1 }, () => {
  it("installs, then only again when the lock file changed or the last install failed", () => {
    const steps = [
      { what: "a fresh checkout", change: () => {}, calls: 1 },
      { what: "nothing changed", change: () => {}, calls: 1 },
      {
        what: "the lock file changed",
        change: () => writeFileSync(join(frontend, "package-lock.json"), '{"lockfileVersion":3,"v":2}\n'),
        calls: 2,
      },
      { what: "nothing changed again", change: () => {}, calls: 2 },
      {
        what: "node_modules removed",
        change: () => rmSync(join(frontend, "node_modules"), { recursive: true }),
        calls: 3,
      },
      {
        what: "package.json changed, the install fails",
        change: () => writeFileSync(join(frontend, "package.json"), '{"name":"g"}\n'),
        env: { NPM_STATUS: "1" },
        calls: 4,
        fails: true,
      },
      { what: "after the failure", change: () => {}, calls: 5 },
      { what: "nothing changed after it", change: () => {}, calls: 5 },
    ];
    for (const step of steps) {
      step.change();
      const run = install(step.env);
      assert.equal(run.status === 0, !step.fails, `${step.what}: status ${run.status} ${run.stderr}`);
      assert.equal(calls().length, step.calls, step.what);
    }
    assert.ok(
      calls().every((line) => line === `${frontend} ci --no-audit --no-fund`),
      calls().join("\n"),
    );
  });

  it("shows every npm warning but the one about @hocuspocus wanting Node 22", () => {
    rmSync(join(frontend, "node_modules"), { recursive: true, force: true });
    const run = install();
    assert.equal(run.status, 0, run.stderr);
    assert.match(run.stdout, /added 3 packages/);
    assert.doesNotMatch(run.stderr, /@hocuspocus/);
    assert.equal(run.stderr, `npm warn deprecated glob@7.2.3: old\n${ENGINE_BLOCK("left-pad@9.0.0")}\n`);
  });

  it("does nothing without a lock file", () => {
    const bare = mkdtempSync(join(dir, "bare-"));
    const before = calls().length;
    const run = spawnSync("bash", [script, bare], {
      encoding: "utf8",
      env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, NPM_CALLS: join(dir, "calls") },
    });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(calls().length, before);
  });
});
