// The program's process: restart (the same executable with the same arguments) and exit.
import { invoke } from "./core";

export function relaunch(): Promise<void> {
  return invoke<void>("plugin:process|restart");
}

export function exit(code = 0): Promise<void> {
  return invoke<void>("plugin:process|exit", { code });
}
