// A small floating panel anchored below a button (menus and editors of the database screen). It sits in a
// fixed layer so a scrolling table does not clip it, takes the focus when it opens, and closes on Escape
// (giving the focus back to its button) or on a press outside it.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";

interface PopoverProps {
  anchor: RefObject<HTMLElement | null>;
  label: string;
  onClose(): void;
  children: ReactNode;
  className?: string;
}

const FOCUSABLE = 'input, select, textarea, button:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function Popover({ anchor, label, onClose, children, className }: PopoverProps) {
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  // Placed below the button (above it when there is no room), then shown and given the focus: an element
  // that is not visible yet cannot take the focus.
  useLayoutEffect(() => {
    const el = panel.current;
    const a = anchor.current?.getBoundingClientRect();
    if (!el || !a) return;
    const p = el.getBoundingClientRect();
    const below = a.bottom + 4;
    el.style.left = `${Math.max(8, Math.min(a.left, window.innerWidth - p.width - 8))}px`;
    el.style.top = `${below + p.height > window.innerHeight - 8 ? Math.max(8, a.top - p.height - 4) : below}px`;
    el.style.visibility = "visible";
    el.querySelector<HTMLElement>(FOCUSABLE)?.focus();
  }, [anchor]);

  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node;
      if (panel.current?.contains(target) || anchor.current?.contains(target)) return;
      close.current();
    };
    // Escape closes the panel while the focus is in it, or nowhere (a control that was removed had it).
    const onKey = (event: KeyboardEvent) => {
      const focus = document.activeElement;
      if (event.key !== "Escape" || !(focus === document.body || focus === null || panel.current?.contains(focus))) return;
      event.preventDefault();
      event.stopPropagation();
      close.current();
      anchor.current?.focus();
    };
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [anchor]);

  return (
    <div
      ref={panel}
      role="dialog"
      aria-label={label}
      className={`db-popover ${className ?? ""}`}
      style={{ visibility: "hidden", left: 0, top: 0 }}
    >
      {children}
    </div>
  );
}

/** A delete button that, when the user wants deletions confirmed, asks once more in place. */
export function ConfirmDelete({
  label,
  question,
  confirm,
  cancelLabel,
  deleteLabel,
  onDelete,
}: {
  label: string;
  question: string;
  confirm: boolean;
  cancelLabel: string;
  deleteLabel: string;
  onDelete(): void;
}) {
  const [asking, setAsking] = useState(false);
  const yes = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (asking) yes.current?.focus();
  }, [asking]);
  if (!asking)
    return (
      <button type="button" className="db-menu-item danger" onClick={() => (confirm ? setAsking(true) : onDelete())}>
        {label}
      </button>
    );
  return (
    <div className="db-confirm" role="group" aria-label={question}>
      <p>{question}</p>
      <div className="db-confirm-actions">
        <button type="button" className="button" onClick={() => setAsking(false)}>
          {cancelLabel}
        </button>
        <button ref={yes} type="button" className="button danger" onClick={onDelete}>
          {deleteLabel}
        </button>
      </div>
    </div>
  );
}
