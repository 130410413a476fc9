// A small floating panel anchored below a button (menus and editors of the database screen). It sits in a
// fixed layer so a scrolling table does not clip it, takes the focus when it opens, and closes on Escape
// (giving the focus back to its button) or on a press outside it. Also the parts its menus share.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ButtonHTMLAttributes,
  type ReactNode,
  type RefObject,
} from "react";
import { useTranslation } from "react-i18next";
import { X } from "lucide-react";
import { confirmAction } from "../../stores/confirmStore";
import { useLayoutStore } from "../../stores/layoutStore";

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

  const closeToButton = () => {
    close.current();
    anchor.current?.focus();
  };

  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node;
      if (panel.current?.contains(target) || anchor.current?.contains(target)) return;
      close.current();
    };
    // Escape with the focus nowhere (a control that had it was removed) closes the panel too.
    const onKey = (event: KeyboardEvent) => {
      const focus = document.activeElement;
      if (event.key !== "Escape" || !(focus === document.body || focus === null)) return;
      event.preventDefault();
      closeToButton();
    };
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("keydown", onKey);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- closeToButton reads only refs
  }, [anchor]);

  return (
    <div
      ref={panel}
      role="dialog"
      aria-label={label}
      className={`db-popover ${className ?? ""}`}
      style={{ visibility: "hidden", left: 0, top: 0 }}
      // Escape reaches the panel after the field that has the focus: a field that takes it for itself
      // (undoing what was typed) stops it there, and the panel stays open.
      onKeyDown={(event) => {
        if (event.key !== "Escape") return;
        event.preventDefault();
        event.stopPropagation();
        closeToButton();
      }}
    >
      {children}
    </div>
  );
}

interface MenuButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children" | "onClick"> {
  /** The name of the panel it opens. */
  menuLabel: string;
  menuClassName?: string;
  /** What the button shows. */
  face: ReactNode;
  /** The panel's content, given the function that closes it. */
  children(close: () => void): ReactNode;
}

/** A button that opens a panel below it, and closes it when pressed again. */
export function MenuButton({ menuLabel, menuClassName, face, children, ...button }: MenuButtonProps) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const close = () => setOpen(false);
  return (
    <>
      <button
        ref={anchor}
        type="button"
        aria-haspopup="dialog"
        aria-expanded={open}
        {...button}
        onClick={() => setOpen((o) => !o)}
      >
        {face}
      </button>
      {open && (
        <Popover anchor={anchor} label={menuLabel} onClose={close} className={menuClassName}>
          {children(close)}
        </Popover>
      )}
    </>
  );
}

/**
 * A delete button that asks first, in the application's one confirmation dialog, when the user wants
 * deletions confirmed (the confirm-before-delete preference).
 */
export function ConfirmDelete({ label, question, onDelete }: { label: string; question: string; onDelete(): void }) {
  const { t } = useTranslation("database");
  const confirm = useLayoutStore((s) => s.confirmBeforeDelete);
  const ask = async () => {
    if (
      confirm &&
      !(await confirmAction({
        title: label,
        message: question,
        confirmLabel: t("delete"),
        cancelLabel: t("cancel"),
        danger: true,
      }))
    )
      return;
    onDelete();
  };
  return (
    <button type="button" className="db-menu-item danger" onClick={() => void ask()}>
      {label}
    </button>
  );
}

/** The small cross that removes one item of a list (a filter, a sort, an option). */
export function RemoveButton({ label, onClick }: { label: string; onClick(): void }) {
  return (
    <button type="button" className="db-icon-button" aria-label={label} title={label} onClick={onClick}>
      <X size={14} aria-hidden="true" />
    </button>
  );
}
