// The application's tooltips, drawn by the page itself for every control with a title (the window does
// not draw its own). A tooltip shows after the pointer rests on its control, and goes as soon as the
// pointer leaves it, a button or key is pressed, the page scrolls, the window loses the focus, or the
// control goes, changes, moves or opens its menu. After a press it stays away until the pointer has left
// the control. It never covers an open menu, list or panel: it takes another side of its control or
// stays away.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { placeTooltip, type Box } from "./tooltipPlacement";

/** How long the pointer rests on a control before its tooltip shows. */
export const TOOLTIP_DELAY_MS = 500;

/** What a tooltip must never cover: menus, lists of choices and floating panels (modal dialogs aside). */
export const TOOLTIP_OBSTACLES =
  '[role="menu"], [role="listbox"], [role="dialog"]:not([aria-modal="true"]), [role="alertdialog"]:not([aria-modal="true"]), .icon-picker';

interface Shown {
  anchor: HTMLElement;
  text: string;
  rect: Box;
}

const boxOf = (el: Element): Box => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
};
const sameBox = (a: Box, b: Box) =>
  Math.abs(a.left - b.left) < 1 && Math.abs(a.top - b.top) < 1 && a.width === b.width && a.height === b.height;

const titleOf = (el: HTMLElement) => (el.getAttribute("title") ?? "").trim();
const titledAt = (target: EventTarget | null) =>
  target instanceof Element ? target.closest<HTMLElement>("[title]") : null;

/** The open menus and panels on screen (their boxes). */
function obstacles(): Box[] {
  return [...document.querySelectorAll(TOOLTIP_OBSTACLES)].map(boxOf).filter((b) => b.width > 0 && b.height > 0);
}

export function TooltipLayer() {
  const [shown, setShown] = useState<Shown | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const tip = useRef<HTMLDivElement>(null);

  useEffect(() => {
    // The control under the pointer, and the one pressed (no tooltip for it until the pointer leaves it).
    let hovered: HTMLElement | null = null;
    let pressed: HTMLElement | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let current: Shown | null = null;
    let frame = 0;

    const hide = () => {
      clearTimeout(timer);
      cancelAnimationFrame(frame);
      if (current) {
        current = null;
        setShown(null);
        setPlace(null);
      }
    };
    const usable = (el: HTMLElement) =>
      el.isConnected && titleOf(el) !== "" && el.getAttribute("aria-expanded") !== "true";
    // While shown: the control must still be there, unchanged, in the same place, with no menu opened.
    const watch = (open: Shown, openMenus: number) => {
      frame = requestAnimationFrame(() => {
        if (current !== open) return;
        if (
          !usable(open.anchor) ||
          titleOf(open.anchor) !== open.text ||
          !sameBox(boxOf(open.anchor), open.rect) ||
          obstacles().length > openMenus
        ) {
          hide();
          return;
        }
        watch(open, openMenus);
      });
    };
    const show = (el: HTMLElement) => {
      if (el !== hovered || el === pressed || !usable(el)) return;
      current = { anchor: el, text: titleOf(el), rect: boxOf(el) };
      setShown(current);
      watch(current, obstacles().length);
    };

    const onOver = (event: PointerEvent) => {
      if (event.pointerType === "touch") return;
      const el = titledAt(event.target);
      if (el === hovered) return;
      hovered = el;
      if (pressed && pressed !== el) pressed = null;
      hide();
      if (el && el !== pressed) timer = setTimeout(() => show(el), TOOLTIP_DELAY_MS);
    };
    const onOut = (event: PointerEvent) => {
      // Out of the window altogether.
      if (event.relatedTarget === null) {
        hovered = null;
        pressed = null;
        hide();
      }
    };
    const onPress = () => {
      pressed = hovered;
      hide();
    };
    document.addEventListener("pointerover", onOver, true);
    document.addEventListener("pointerout", onOut, true);
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("keydown", onPress, true);
    document.addEventListener("wheel", hide, { capture: true, passive: true });
    document.addEventListener("scroll", hide, true);
    window.addEventListener("blur", hide);
    window.addEventListener("resize", hide);
    return () => {
      hide();
      document.removeEventListener("pointerover", onOver, true);
      document.removeEventListener("pointerout", onOut, true);
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("keydown", onPress, true);
      document.removeEventListener("wheel", hide, true);
      document.removeEventListener("scroll", hide, true);
      window.removeEventListener("blur", hide);
      window.removeEventListener("resize", hide);
    };
  }, []);

  // Placed once its size is known; where no side will do, it stays hidden.
  useLayoutEffect(() => {
    const el = tip.current;
    if (!shown || !el) return;
    const { width, height } = el.getBoundingClientRect();
    const found = placeTooltip(
      shown.rect,
      { width, height },
      { width: window.innerWidth, height: window.innerHeight },
      obstacles(),
    );
    setPlace(found ? { left: found.left, top: found.top } : null);
  }, [shown]);

  if (!shown) return null;
  return createPortal(
    // The control's own title already names or describes it to assistive technology: this is its picture.
    <div
      ref={tip}
      className="tooltip"
      aria-hidden="true"
      data-testid="tooltip"
      data-placed={place ? "true" : "false"}
      style={place ? { left: place.left, top: place.top } : { left: 0, top: 0, visibility: "hidden" }}
    >
      {shown.text}
    </div>,
    document.body,
  );
}
