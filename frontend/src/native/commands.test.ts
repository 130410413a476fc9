// The typed map of native commands against the native side. The harness has no command that lists the
// commands, so the native command tables (src/commands/*.cpp), the granted plugin commands
// (config/permissions.cpp) and the plugins' own handlers (src/framework/plugin_*.cpp for those that need
// no window, src/framework/gtk/plugin_*.cpp for the platform's) are read from
// the sources; and the harness (tamri-invoke), when it is built, must route every app command of the map.
// The map must also be the only front-end source file that writes a command's name.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { commandTable, commands, type ArgumentKind } from "./commands";

const repo = resolve(process.cwd(), "..");
const harness = process.env.TAMRI_INVOKE_BIN ?? join(repo, "build", "tamri-invoke");
const PLUGIN = /^plugin:([a-z]+)\|([a-z_]+)$/;

type Kind = "string" | "string?" | "number" | "number?" | "boolean" | "value";

/** How the native argument readers are written, by their template name. */
const READER_KINDS: Record<string, Kind> = {
  Str: "string",
  StrView: "string",
  OptStr: "string?",
  I64: "number",
  F64: "number",
  OptF64: "number?",
  OptI64: "number?",
  Bool: "boolean",
  Any: "value",
  Arg: "value",
};

/** Each native command of the app's tables with its arguments (key -> kind), read from the sources. */
function nativeCommands(): Map<string, Record<string, Kind>> {
  const dir = join(repo, "src", "commands");
  const found = new Map<string, Record<string, Kind>>();
  for (const file of readdirSync(dir).filter((name) => name.endsWith(".cpp"))) {
    const text = readFileSync(join(dir, file), "utf8");
    // Argument aliases of the file: `using PageArg = Arg<"page", ...>;` and templated ones alike.
    const aliases = new Map<string, string>();
    for (const [, name, reader, key] of text.matchAll(/using\s+(\w+)\s*=\s*(\w+)<\s*"(\w+)"/g))
      aliases.set(name, `${reader}<"${key}"`);
    for (const [, name, body] of text.matchAll(
      /\{\s*"([a-z_]+)",\s*command<([\s\S]*?)>\s*(?:,\s*(?:\/\*[^*]*\*\/\s*)?(?:true|false)\s*)?\}/g,
    )) {
      const args: Record<string, Kind> = {};
      for (const [, word, key] of body
        .replace(/\b(\w+)\b/g, (w) => (aliases.has(w) ? aliases.get(w)! : w))
        .matchAll(/\b(\w+)<\s*"(\w+)"/g)) {
        if (word === "State") continue;
        const kind = READER_KINDS[word];
        if (!kind) throw new Error(`unknown argument reader ${word} in ${file} (${name})`);
        args[key] = kind;
      }
      found.set(name, args);
    }
  }
  return found;
}

/** "plugin:<module>|<command>" names the permissions grant. */
function grantedPluginCommands(): Set<string> {
  const text = readFileSync(join(repo, "config", "permissions.cpp"), "utf8");
  return new Set(
    [...text.matchAll(/\{"([a-z]+)", "([a-z_]+)"\}/g)].map(([, module, name]) => `plugin:${module}|${name}`),
  );
}

/** Whether the plugin's own source answers the command. */
function pluginHandles(module: string, name: string): boolean {
  const file = [
    join(repo, "src", "framework", `plugin_${module}.cpp`),
    join(repo, "src", "framework", "gtk", `plugin_${module}.cpp`),
  ].find((path) => existsSync(path));
  if (file === undefined) return false;
  const text = readFileSync(file, "utf8");
  return text.includes(`return "${module}";`) && text.includes(`command == "${name}"`);
}

function kindOf(spec: ArgumentKind): Kind {
  return typeof spec === "string" ? spec : "value";
}

const entries = Object.entries(commandTable);
const appEntries = entries.filter(([, entry]) => !PLUGIN.test(entry.name));
const pluginEntries = entries.filter(([, entry]) => PLUGIN.test(entry.name));

describe("the native command map", () => {
  const native = nativeCommands();

  it("reads the native tables it should", () => {
    // Guards the reading itself: a pattern that found nothing, or no arguments, would let any map pass.
    expect(native.size).toBeGreaterThanOrEqual(70);
    expect(native.get("create_row_locally")).toEqual({
      row_id: "string",
      database_id: "string",
      cells: "value",
      created_by: "string",
    });
    expect(native.get("cache_page")).toEqual({ page: "value" });
    expect(native.get("update_row_locally")).toEqual({
      database_id: "string",
      row_id: "string",
      cells: "value",
      position: "number?",
    });
    expect(native.get("get_sync_queue_entries")).toEqual({});
  });

  it("gives each command one name and one entry", () => {
    const names = entries.map(([, entry]) => entry.name);
    expect(new Set(names).size).toBe(names.length);
    for (const [key, entry] of entries) expect(commands[key as keyof typeof commands]).toBe(entry.name);
  });

  it.each(appEntries)("%s names an app command with the native side's arguments", (_key, entry) => {
    expect(native.has(entry.name), `${entry.name} is in no native command table`).toBe(true);
    const args = Object.fromEntries(Object.entries(entry.args).map(([key, spec]) => [key, kindOf(spec)]));
    expect(args).toEqual(native.get(entry.name));
  });

  it.each(pluginEntries)("%s names a granted plugin command its plugin answers", (_key, entry) => {
    const [, module, name] = PLUGIN.exec(entry.name)!;
    expect(grantedPluginCommands().has(entry.name), `${entry.name} is not granted`).toBe(true);
    expect(pluginHandles(module, name), `plugin ${module} does not answer ${name}`).toBe(true);
  });

  it("is the only front-end source that writes a command's name", () => {
    const known = new Set([...native.keys(), ...entries.map(([, entry]) => entry.name)]);
    const root = resolve(process.cwd(), "src");
    const offenders: string[] = [];
    const walk = (dir: string): void => {
      for (const item of readdirSync(dir, { withFileTypes: true })) {
        const path = join(dir, item.name);
        if (item.isDirectory()) {
          if (path !== join(root, "test")) walk(path);
          continue;
        }
        if (
          !/\.tsx?$/.test(item.name) ||
          /\.test\.tsx?$/.test(item.name) ||
          path === join(root, "native", "commands.ts")
        )
          continue;
        const text = readFileSync(path, "utf8");
        for (const [, literal] of text.matchAll(/["'`]((?:plugin:[a-z]+\|)?[a-z_]+)["'`]/g))
          if (known.has(literal)) offenders.push(`${relative(root, path)}: ${literal}`);
      }
    };
    walk(root);
    expect(offenders).toEqual([]);
  });
});

describe.skipIf(!existsSync(harness))("the map through the harness", () => {
  it("every app command of the map is routed by the native dispatcher", () => {
    const dir = mkdtempSync(join(tmpdir(), "command-map-"));
    try {
      // Empty arguments: a command that needs some is refused before it runs, one that needs none runs on
      // an empty data folder. Either way it is found; an unknown name is not (the last line checks that).
      const names = [...appEntries.map(([, entry]) => entry.name), "no_such_command"];
      const result = spawnSync(harness, [], {
        input: names.map((cmd) => JSON.stringify({ cmd, args: {} })).join("\n") + "\n",
        env: { ...process.env, XDG_DATA_HOME: dir, TAMRI_SKIP_UPDATE_CHECK: "1" },
        encoding: "utf8",
        timeout: 60_000,
      });
      const answers = result.stdout
        .split("\n")
        .filter((line) => line.startsWith("{"))
        .map((line) => JSON.parse(line) as { ok?: unknown; err?: string; event?: string })
        .filter((answer) => !("event" in answer));
      expect(answers).toHaveLength(names.length);
      const unknown = names.filter((name, i) => answers[i].err === `Command ${name} not found`);
      expect(unknown).toEqual(["no_such_command"]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
