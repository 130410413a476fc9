// The confirmation dialog asked for through confirmAction (stores/confirmStore): the one look of every
// question the application asks before it does something (deleting a page, a file, a row, a column or
// a view; clearing local data; signing out with unsent changes).
import { useRef } from "react";
import { AlertTriangle } from "lucide-react";
import { useConfirmStore } from "../stores/confirmStore";
import { Modal } from "./Modal";

export function ConfirmDialog() {
  const request = useConfirmStore((s) => s.request);
  const answer = useConfirmStore((s) => s.answer);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  if (!request) return null;
  return (
    <Modal
      label={request.title}
      onClose={() => answer(false)}
      className="confirm-dialog"
      initialFocus={request.danger ? cancelRef : confirmRef}
      testId="confirm-dialog"
      role="alertdialog"
      describedBy="confirm-message"
    >
      <div className="confirm-head">
        {request.danger && (
          <span className="confirm-icon" aria-hidden="true">
            <AlertTriangle size={18} />
          </span>
        )}
        <h2>{request.title}</h2>
      </div>
      <p className="confirm-message" id="confirm-message">
        {request.message}
      </p>
      {request.details && request.details.length > 0 && (
        <ul className="confirm-details">
          {request.details.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      )}
      <div className="dialog-actions">
        <button ref={cancelRef} type="button" className="button" onClick={() => answer(false)}>
          {request.cancelLabel}
        </button>
        <button
          ref={confirmRef}
          type="button"
          className={`button ${request.danger ? "danger" : "primary"}`}
          onClick={() => answer(true)}
        >
          {request.confirmLabel}
        </button>
      </div>
    </Modal>
  );
}
