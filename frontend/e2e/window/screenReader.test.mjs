// Typing with a screen reader listening: a client on the accessibility bus hears every event of the window,
// reads the text around the caret on each caret move and, all along, makes every text call (each boundary
// at every offset, at, before and after) on every texted part of the page's document, while the user types
// lines, bulleted and numbered lists, tasks and quotes for about a minute. The page's process never dies
// and every word reaches the server's document.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { editorIsEditable, editorText, signInAs, EDITOR } from "./editing.mjs";
import {
  letServerRun,
  newDirs,
  programLog,
  screenshot,
  startProgram,
  startWorkspaceServer,
  stopProgram,
  ui,
  waitFor,
} from "./lib.mjs";

const atspi = join(fileURLToPath(new URL(".", import.meta.url)), "atspi.py");
const serverText = (server, id) => JSON.stringify(server.data.pages.find((p) => p.id === id).content);
const logText = (dirs) => {
  const file = programLog(dirs);
  return file ? readFileSync(file, "utf8") : "";
};

/** The screen reader, in its own process so this one (and the workspace server in it) keeps answering. */
function startReader(seconds) {
  const child = spawn("/usr/bin/python3", [atspi, "reader", String(seconds)], { stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  child.stdout.on("data", (chunk) => (out += chunk));
  return new Promise((resolve, reject) => {
    child.on("error", reject);
    child.on("exit", (code) =>
      code === 0 ? resolve(JSON.parse(out)) : reject(new Error(`reader ended with ${code}`)),
    );
  });
}

/**
 * Blocks as a user makes them, each with its words. Markdown shortcuts make the lists, tasks and quotes;
 * an empty Enter leaves a list. The bullet directly followed by a task list is the order that used to
 * end the page's process.
 */
function blocks(round) {
  return [
    { keys: ["Return"], text: `plain line ${round}` },
    { keys: ["Return"], text: `- alpha${round}` },
    { keys: ["Return"], text: `beta${round}` },
    { keys: ["Return", "Return"], text: `[ ] task${round}` },
    { keys: ["Return"], text: `second task${round}` },
    { keys: ["Return", "Return"], text: `1. first${round}` },
    { keys: ["Return"], text: `second${round}` },
    { keys: ["Return", "Return"], text: `- gamma${round}` },
    { keys: ["Return", "Return"], text: `[ ] after bullet${round}` },
    { keys: ["Return", "Return"], text: `> quoted words${round}` },
    { keys: ["Return", "Return", "Return"], text: `closing line${round}` },
  ];
}

const WORDS = (round) => [
  `plain line ${round}`,
  `alpha${round}`,
  `beta${round}`,
  `task${round}`,
  `second task${round}`,
  `first${round}`,
  `second${round}`,
  `gamma${round}`,
  `after bullet${round}`,
  `quoted words${round}`,
  `closing line${round}`,
];

export default async function screenReader() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  let program;
  try {
    program = startProgram(dirs);
    await signInAs("ada@example.com");
    await ui.click("tree item", "Getting started");
    await waitFor("the editable page", () => editorIsEditable());
    await ui.click(...EDITOR);
    ui.key("ctrl+End");

    const reading = startReader(60);
    const rounds = [];
    for (let round = 1; ; round++) {
      // The reader stays on for a minute; the user types for as long as it listens.
      for (const block of blocks(round)) {
        for (const key of block.keys) ui.key(key);
        if (block.text) ui.type(block.text);
        await letServerRun();
      }
      rounds.push(round);
      // Back at the end of the document, as after a click below the text.
      ui.key("ctrl+End");
      const done = await Promise.race([reading.then(() => true), new Promise((r) => setTimeout(() => r(false), 0))]);
      if (done || round >= 4) break;
    }
    const heard = await reading;
    screenshot("window-screen-reader-typing");
    assert.ok(
      heard.events > 0 && heard.sweeps > 0 && heard.calls > 1000,
      `the reader worked: ${JSON.stringify(heard)}`,
    );

    assert.doesNotMatch(logText(dirs), /the page's process/, "the page's process never ended");
    assert.equal(program.exitCode, null);
    const words = rounds.flatMap(WORDS);
    await waitFor("every word on the server", () => words.every((w) => serverText(server, "p-1").includes(w)), 60_000);
    // The window's document holds them too; its lists show as lists and its tasks as checkboxes.
    const shown = editorText();
    for (const w of words) assert.ok(shown.includes(w), `"${w}" is in the window's document`);
    const nodes = ui.nodes();
    assert.ok(nodes.some((n) => n.role === "list item" && n.text.includes(`alpha${rounds[0]}`)));
    assert.ok(nodes.some((n) => n.role === "check box" && n.name === "Done"));
  } finally {
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
