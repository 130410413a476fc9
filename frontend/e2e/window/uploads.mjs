// Adding files to a page in the real window the three ways a user does: a paste from the clipboard, the
// toolbar's file picker (the system's file dialog) and a drag from another program (a small drag source
// beside the window), and the image compression setting.
import { execFileSync, spawn } from "node:child_process";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { EDITOR } from "./editing.mjs";
import { ui, waitFor } from "./lib.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));

/** Puts the caret at the end of the page: a click into the part of the page's text the window shows (a
 *  long page reaches past the window), then Ctrl+End. */
async function caretAtEnd() {
  const editor = await ui.waitForNode(...EDITOR);
  const y = Math.min(Math.max(editor.y + 12, 150), editor.y + editor.h - 12, 780);
  execFileSync("xdotool", ["mousemove", String(Math.round(editor.x + editor.w / 2)), String(Math.round(y))]);
  execFileSync("xdotool", ["click", "1"]);
  ui.key("ctrl+End");
}

/** Puts the picture on the clipboard (xclip keeps serving it) and pastes it at the end of the page. */
export async function pastePicture(path) {
  execFileSync("xclip", ["-selection", "clipboard", "-t", "image/png", "-i", path], { stdio: "ignore" });
  await caretAtEnd();
  ui.key("ctrl+v");
}

/** Picks the file in the system's file dialog that the toolbar's file button opens. */
export async function pickFile(path) {
  await caretAtEnd();
  await ui.click("push button", "Add an image or a file");
  await waitFor("the file dialog", () => ui.nodes().some((n) => n.role === "file chooser"));
  // The location field takes a whole path.
  ui.key("ctrl+l");
  await waitFor("the location field to take the path", () => ui.trySetFocusedText(path));
  await ui.action("push button", "Open");
  await waitFor("the file dialog to close", () => !ui.nodes().some((n) => n.role === "file chooser"));
}

/** Drags the file from a drag source beside the window onto the page's text (as from a file manager). */
export async function dropFile(path) {
  const editor = await ui.waitForNode(...EDITOR);
  const source = spawn("/usr/bin/python3", [join(here, "dragsource.py"), "1210", "805", path], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  let ready = false;
  source.stdout.on("data", (chunk) => (ready ||= String(chunk).includes("ready")));
  try {
    await waitFor("the drag source", () => ready);
    const to = { x: Math.round(editor.x + editor.w / 2), y: Math.round(editor.y + Math.min(editor.h - 10, 60)) };
    const xdotool = (...args) => execFileSync("xdotool", args.map(String));
    xdotool("mousemove", 1240, 825);
    xdotool("mousedown", 1);
    // A drag starts after the pointer has moved a little with the button held, and the target hears of
    // it through the motion over it: the pointer travels there step by step, as a hand moves it.
    for (let i = 1; i <= 20; i++) {
      xdotool("mousemove", Math.round(1240 + ((to.x - 1240) * i) / 20), Math.round(825 + ((to.y - 825) * i) / 20));
      await new Promise((resolve) => setTimeout(resolve, 40));
    }
    xdotool("mousemove", to.x + 2, to.y + 2);
    xdotool("mouseup", 1);
    await waitFor("the drag to end", () => source.exitCode !== null, 20_000);
  } finally {
    if (source.exitCode === null) source.kill();
  }
}

/** Chooses the image compression level on the Settings page by its label's first letter ("O"ff, "B"alanced, ...). */
export async function setCompression(firstLetter, hint) {
  await ui.click("link", "Settings");
  await ui.waitForNode("combo box", "Compress images before upload");
  await ui.focus("combo box", "Compress images before upload");
  ui.type(firstLetter);
  await ui.waitForText(hint);
}
