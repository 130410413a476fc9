// The dialog plugin's save dialog with the file's bytes: the user picks where the file goes and the
// native side writes it there. Answers the path it was saved at, or null when the user cancelled.
import { invoke } from "./core";
import { commands } from "./commands";

export function saveFileAs(defaultName: string, dataBase64: string, title?: string): Promise<string | null> {
  return invoke(commands.dialogSave, { defaultPath: defaultName, dataBase64, ...(title ? { title } : {}) });
}
