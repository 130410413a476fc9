// Opens a web or e-mail address outside the app: in the desktop window through the opener's launcher
// command (the system's default browser or mail program), in a plain browser in a new tab. Only http,
// https and mailto addresses are ever handed on.
import { invoke, isDesktop } from "../../native/core";
import { commands } from "../../native/commands";

const OPENABLE = ["http:", "https:", "mailto:"];

export function openExternalUrl(url: string): void {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return;
  }
  if (!OPENABLE.includes(parsed.protocol)) return;
  if (isDesktop()) {
    invoke(commands.openerOpenUrl, { url: parsed.href }).catch((error) =>
      console.warn("[opener] could not open the link", error),
    );
    return;
  }
  window.open(parsed.href, "_blank", "noopener,noreferrer");
}
