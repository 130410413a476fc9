// The program's process: restart (the same executable with the same arguments) and exit.
import { invoke } from "./core";
import { commands } from "./commands";

export function relaunch(): Promise<void> {
  return invoke(commands.processRestart);
}

export function exit(code = 0): Promise<void> {
  return invoke(commands.processExit, { code });
}
