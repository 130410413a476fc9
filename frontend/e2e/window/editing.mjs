// What the page editor's window scenarios share: signing in through the window, and reading and typing
// into the open page's document (an editable text box named "Page content").
import { ui } from "./lib.mjs";

export const EDITOR = ["entry", "Page content"];

export const editorNode = () => ui.find(...EDITOR);
export const editorText = () => editorNode()?.text ?? "";
export const editorIsEditable = () => !!editorNode()?.states.includes("editable");

/** Signs in as `email` on the window's sign-in page and waits for the application's page list. */
export async function signInAs(email, password = "password123") {
  await ui.waitForText("Welcome back");
  await ui.focus("entry", "Email you@example.com");
  ui.type(email);
  await ui.focus("password text", "Password ••••••••");
  ui.type(password);
  await ui.action("push button", "Sign in");
  await ui.waitForNode("link", "Getting started");
}

/** Types at the end of the open page's document. */
export async function typeAtEnd(text) {
  await ui.click(...EDITOR);
  ui.key("ctrl+End");
  ui.type(text);
}
