// The choice of a page's icon: a grid of emoji below the button that opened it, and "Remove icon".
// Arrows move within the grid, Enter chooses, Escape or a click elsewhere closes.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import type { MenuAnchor } from "../../components/Menu";

export const PAGE_ICONS = [
  "📄",
  "📝",
  "📌",
  "📎",
  "📚",
  "📖",
  "🗂️",
  "📁",
  "📊",
  "📈",
  "📅",
  "✅",
  "💡",
  "🔥",
  "⭐",
  "🚀",
  "🎯",
  "🏁",
  "🧭",
  "🛠️",
  "⚙️",
  "🧪",
  "💬",
  "📣",
  "🤝",
  "👋",
  "🎉",
  "🎨",
  "🎵",
  "🌱",
  "🌍",
  "☀️",
  "🌙",
  "❤️",
  "🏠",
  "💼",
  "🧾",
  "💰",
  "🔒",
  "🔑",
  "🐛",
  "🧩",
  "✈️",
  "🍀",
  "🍕",
  "☕",
  "📷",
  "🎓",
];
const COLUMNS = 8;

export function IconPicker({
  anchor,
  hasIcon,
  onPick,
  onClose,
}: {
  anchor: MenuAnchor;
  hasIcon: boolean;
  onPick(icon: string): void;
  onClose(): void;
}) {
  const { t } = useTranslation("editor");
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState(anchor);
  const [active, setActive] = useState(0);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const { width } = el.getBoundingClientRect();
    setPlace({ x: Math.max(4, Math.min(anchor.x, window.innerWidth - width - 4)), y: anchor.y });
  }, [anchor.x, anchor.y]);

  useEffect(() => {
    const onPointer = (event: Event) => {
      if (box.current && !box.current.contains(event.target as Node)) close.current();
    };
    document.addEventListener("mousedown", onPointer, true);
    return () => document.removeEventListener("mousedown", onPointer, true);
  }, []);

  useEffect(() => {
    box.current?.querySelectorAll<HTMLElement>(".icon-choice")[active]?.focus();
  }, [active]);

  const onKeyDown = (event: React.KeyboardEvent) => {
    const moves: Record<string, number> = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: COLUMNS, ArrowUp: -COLUMNS };
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      close.current();
    } else if (event.key in moves && (event.target as HTMLElement).classList.contains("icon-choice")) {
      event.preventDefault();
      setActive((i) => Math.max(0, Math.min(PAGE_ICONS.length - 1, i + moves[event.key])));
    }
  };

  return createPortal(
    <div
      ref={box}
      className="icon-picker"
      role="dialog"
      aria-label={t("icon.choose")}
      style={{ left: place.x, top: place.y }}
      onKeyDown={onKeyDown}
    >
      <div className="icon-picker-head">
        <div>{t("icon.choose")}</div>
        {hasIcon && (
          <button type="button" className="link-button" onClick={() => onPick("")}>
            {t("icon.remove")}
          </button>
        )}
      </div>
      <div className="icon-grid" role="group" aria-label={t("icon.choose")}>
        {PAGE_ICONS.map((icon, index) => (
          <button
            key={icon}
            type="button"
            className="icon-choice"
            aria-label={icon}
            tabIndex={index === active ? 0 : -1}
            onClick={() => onPick(icon)}
          >
            {icon}
          </button>
        ))}
      </div>
    </div>,
    document.body,
  );
}
