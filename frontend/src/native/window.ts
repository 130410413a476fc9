// The window the page lives in, for a front end that draws its own title bar.
import { currentWindowLabel, invoke } from "./core";
import { listen, type UnlistenFn } from "./event";
import { commands } from "./commands";

export const RESIZED_EVENT = "tamri://resize";

export interface PhysicalSize {
  width: number;
  height: number;
}

export class DesktopWindow {
  constructor(readonly label: string) {}

  isMaximized(): Promise<boolean> {
    return invoke(commands.windowIsMaximized, { label: this.label });
  }
  startDragging(): Promise<void> {
    return invoke(commands.windowStartDragging, { label: this.label });
  }
  toggleMaximize(): Promise<void> {
    return invoke(commands.windowToggleMaximize, { label: this.label });
  }
  minimize(): Promise<void> {
    return invoke(commands.windowMinimize, { label: this.label });
  }
  close(): Promise<void> {
    return invoke(commands.windowClose, { label: this.label });
  }
  onResized(handler: (size: PhysicalSize) => void): Promise<UnlistenFn> {
    return listen<PhysicalSize>(RESIZED_EVENT, (event) => handler(event.payload), {
      target: { kind: "Window", label: this.label },
    });
  }
}

export function getCurrentWindow(): DesktopWindow {
  return new DesktopWindow(currentWindowLabel());
}
