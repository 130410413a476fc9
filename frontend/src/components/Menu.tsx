// The application's own pop-up menu (in place of the web view's context menu): opened at the pointer or
// below a button, kept inside the window, driven by the keyboard (arrows, Home, End, Enter, Space,
// Escape, Tab) and closed by a click anywhere else.
import { useLayoutEffect, useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { Check } from "lucide-react";
import "./ui.css";

export interface MenuItem {
  id: string;
  label: string;
  icon?: ReactNode;
  /** Shown at the right (e.g. "F2"). */
  hint?: string;
  danger?: boolean;
  /** A check mark: the item is a choice, on (true) or off (false). */
  checked?: boolean;
  disabled?: boolean;
  /** A line above the item. */
  separated?: boolean;
  onSelect(): void;
}

export interface MenuAnchor {
  x: number;
  y: number;
}

/** Where a menu opens below an element (its left edge, just under it). */
export function anchorBelow(element: Element): MenuAnchor {
  const rect = element.getBoundingClientRect();
  return { x: rect.left, y: rect.bottom + 4 };
}

export interface MenuProps {
  label: string;
  items: MenuItem[];
  anchor: MenuAnchor;
  onClose(): void;
  testId?: string;
}

export function Menu({ label, items, anchor, onClose, testId }: MenuProps) {
  const list = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<MenuAnchor>(anchor);
  const [active, setActive] = useState(() => items.findIndex((i) => !i.disabled));
  const close = useRef(onClose);
  close.current = onClose;

  // Keep the menu inside the window: open to the left or above the anchor when it would spill over.
  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    const { width, height } = el.getBoundingClientRect();
    const x = Math.max(4, Math.min(anchor.x, window.innerWidth - width - 4));
    const y = anchor.y + height > window.innerHeight - 4 ? Math.max(4, anchor.y - height) : anchor.y;
    setPlace({ x, y });
  }, [anchor.x, anchor.y]);

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    list.current?.focus();
    const onPointer = (event: Event) => {
      if (list.current && !list.current.contains(event.target as Node)) close.current();
    };
    const onBlur = () => close.current();
    document.addEventListener("mousedown", onPointer, true);
    document.addEventListener("contextmenu", onPointer, true);
    window.addEventListener("blur", onBlur);
    window.addEventListener("resize", onBlur);
    return () => {
      document.removeEventListener("mousedown", onPointer, true);
      document.removeEventListener("contextmenu", onPointer, true);
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("resize", onBlur);
      if (before && document.contains(before) && document.activeElement === document.body) before.focus();
    };
  }, []);

  useEffect(() => {
    if (active >= 0) list.current?.querySelectorAll<HTMLElement>("[role^=menuitem]")[active]?.focus();
  }, [active]);

  const enabled = items.map((item, index) => (item.disabled ? -1 : index)).filter((i) => i >= 0);
  const step = (delta: number) => {
    if (enabled.length === 0) return;
    const at = enabled.indexOf(active);
    setActive(enabled[(at + delta + enabled.length) % enabled.length]);
  };
  const choose = (item: MenuItem) => {
    if (item.disabled) return;
    close.current();
    item.onSelect();
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    const keys: Record<string, () => void> = {
      ArrowDown: () => step(1),
      ArrowUp: () => step(-1),
      Home: () => setActive(enabled[0] ?? -1),
      End: () => setActive(enabled[enabled.length - 1] ?? -1),
      Escape: () => close.current(),
      Tab: () => close.current(),
      Enter: () => items[active] && choose(items[active]),
      " ": () => items[active] && choose(items[active]),
    };
    const action = keys[event.key];
    if (!action) return;
    event.preventDefault();
    event.stopPropagation();
    action();
  };

  return createPortal(
    <div
      ref={list}
      className="menu"
      role="menu"
      aria-label={label}
      tabIndex={-1}
      style={{ left: place.x, top: place.y }}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => event.preventDefault()}
      data-testid={testId}
    >
      {items.map((item, index) => (
        <div key={item.id} className="menu-entry">
          {item.separated && <div className="menu-separator" role="separator" />}
          <button
            type="button"
            role={item.checked === undefined ? "menuitem" : "menuitemcheckbox"}
            aria-checked={item.checked === undefined ? undefined : item.checked}
            className={`menu-item${item.danger ? " danger" : ""}`}
            disabled={item.disabled}
            tabIndex={index === active ? 0 : -1}
            onMouseEnter={() => !item.disabled && setActive(index)}
            onClick={() => choose(item)}
          >
            <span className="menu-icon" aria-hidden="true">
              {item.checked ? <Check size={14} /> : item.icon}
            </span>
            <span className="menu-label">{item.label}</span>
            {item.hint && <span className="menu-hint">{item.hint}</span>}
          </button>
        </div>
      ))}
    </div>,
    document.body,
  );
}
