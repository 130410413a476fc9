// The window's title bar: the main window has no native decorations, so the page draws the bar and
// drives dragging, minimising, maximising and closing through the window interface.
import { useEffect, useState, type MouseEvent } from "react";
import { Maximize2, Minus, Square, X } from "lucide-react";
import { getCurrentWindow } from "../native/window";
import type { UnlistenFn } from "../native/event";

export function DesktopTitleBar() {
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let disposed = false;
    let unlisten: UnlistenFn | undefined;
    (async () => {
      try {
        const win = getCurrentWindow();
        const initial = await win.isMaximized();
        if (!disposed) setMaximized(initial);
        const stop = await win.onResized(() => {
          win
            .isMaximized()
            .then((value) => {
              if (!disposed) setMaximized(value);
            })
            .catch(() => {});
        });
        if (disposed) stop();
        else unlisten = stop;
      } catch (error) {
        console.error("[DesktopTitleBar] Failed to init window listener:", error);
      }
    })();
    return () => {
      disposed = true;
      unlisten?.();
    };
  }, []);

  const onBarMouseDown = (event: MouseEvent) => {
    if (event.button !== 0) return;
    getCurrentWindow()
      .startDragging()
      .catch((error) => console.error("[DesktopTitleBar] startDragging failed:", error));
  };
  const onBarDoubleClick = () => {
    getCurrentWindow()
      .toggleMaximize()
      .catch((error) => console.error("[DesktopTitleBar] toggleMaximize on dblclick failed:", error));
  };
  const stop = (event: MouseEvent) => event.stopPropagation();

  const minimize = () =>
    getCurrentWindow()
      .minimize()
      .catch((error) => console.error("[DesktopTitleBar] minimize failed:", error));
  const toggleMaximize = () =>
    getCurrentWindow()
      .toggleMaximize()
      .catch((error) => console.error("[DesktopTitleBar] toggleMaximize failed:", error));
  const close = () =>
    getCurrentWindow()
      .close()
      .catch((error) => console.error("[DesktopTitleBar] close failed:", error));

  return (
    <div className="desktop-titlebar" onMouseDown={onBarMouseDown} onDoubleClick={onBarDoubleClick}>
      <div className="desktop-titlebar-brand">
        <img src="/logo-small.png" alt="" width={16} height={16} draggable={false} />
        <span>Tamri</span>
      </div>
      <div className="desktop-titlebar-gap" />
      <div className="desktop-titlebar-controls" onMouseDown={stop} onDoubleClick={stop}>
        <button type="button" aria-label="Minimize" onClick={minimize}>
          <Minus size={14} />
        </button>
        <button type="button" aria-label={maximized ? "Restore" : "Maximize"} onClick={toggleMaximize}>
          {maximized ? <Square size={12} /> : <Maximize2 size={13} />}
        </button>
        <button type="button" aria-label="Close" className="desktop-titlebar-close" onClick={close}>
          <X size={15} />
        </button>
      </div>
    </div>
  );
}
