// A modal dialog over a dimmed backdrop: focus moves into it when it opens and back to where it was
// when it closes, Tab stays inside it, Escape and a click on the backdrop close it.
import { useEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import "./ui.css";

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export interface ModalProps {
  /** The dialog's accessible name. */
  label: string;
  onClose(): void;
  children: ReactNode;
  className?: string;
  /** Where the dialog sits: centred, or near the top (search). */
  placement?: "center" | "top";
  /** The element to focus first (else the first focusable one). */
  initialFocus?: React.RefObject<HTMLElement | null>;
  testId?: string;
  /** "alertdialog" for a question that needs an answer before going on (a confirmation). */
  role?: "dialog" | "alertdialog";
  /** The id of the element whose text describes the dialog. */
  describedBy?: string;
}

export function Modal({
  label,
  onClose,
  children,
  className,
  placement = "center",
  initialFocus,
  testId,
  role = "dialog",
  describedBy,
}: ModalProps) {
  const card = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const first = initialFocus?.current ?? card.current?.querySelector<HTMLElement>(FOCUSABLE) ?? card.current;
    first?.focus();
    return () => {
      if (before && document.contains(before)) before.focus();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- focus is taken once, when the dialog opens
  }, []);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      event.preventDefault();
      close.current();
      return;
    }
    if (event.key !== "Tab" || !card.current) return;
    const items = [...card.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return createPortal(
    <div
      className={`modal-backdrop${placement === "top" ? " modal-top" : ""}`}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close.current();
      }}
    >
      <div
        ref={card}
        className={`modal-card ${className ?? ""}`}
        role={role}
        aria-modal="true"
        aria-label={label}
        aria-describedby={describedBy}
        tabIndex={-1}
        onKeyDown={onKeyDown}
        data-testid={testId}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}
