// One cell of the table: its value as the column's type shows it, and the editor that replaces it while
// the user edits. In the editor Enter saves, Escape cancels, and Tab (Shift+Tab) saves and moves on;
// leaving the editor otherwise saves a valid value and drops an invalid one.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { PropertyRecord } from "../../lib/api/types";
import { cellText, optionOf, parseInput, propertyTypeOf, readCell, safeHref, selectOptions, type CellValue } from "./model";

/** Where the focus goes after an edit: the next or previous cell, back to this cell, or nowhere (it left). */
export type CellMove = "next" | "previous" | "stay" | null;

export type EditResult = { kind: "commit"; value: CellValue; move: CellMove } | { kind: "cancel"; move: CellMove };

export function CellDisplay({ property, raw }: { property: PropertyRecord; raw: unknown }) {
  const { i18n } = useTranslation("database");
  const type = propertyTypeOf(property);
  const value = readCell(property, raw);
  if (type === "checkbox")
    return <input type="checkbox" className="db-checkbox" checked={value === true} readOnly tabIndex={-1} aria-hidden="true" />;
  if (value === null) return null;
  switch (type) {
    case "number":
      return <span className="db-number">{new Intl.NumberFormat(i18n.language, { maximumFractionDigits: 10 }).format(value as number)}</span>;
    case "select": {
      const option = optionOf(property, value);
      return option ? <span className={`db-option db-color-${option.color}`}>{option.name}</span> : null;
    }
    case "date": {
      const date = new Date(`${value as string}T00:00:00Z`);
      return (
        <time dateTime={value as string}>
          {Number.isNaN(date.getTime())
            ? (value as string)
            : new Intl.DateTimeFormat(i18n.language, { dateStyle: "medium", timeZone: "UTC" }).format(date)}
        </time>
      );
    }
    case "url": {
      const href = safeHref(value as string);
      return href ? (
        <a href={href} target="_blank" rel="noreferrer noopener" tabIndex={-1} onClick={(e) => e.stopPropagation()}>
          {value as string}
        </a>
      ) : (
        <span>{value as string}</span>
      );
    }
    default:
      return <span className="db-text">{cellText(property, raw)}</span>;
  }
}

interface EditorProps {
  property: PropertyRecord;
  raw: unknown;
  /** The text the editor starts with (a typed character), else the cell's own text. */
  initialText: string | null;
  label: string;
  onDone(result: EditResult): void;
}

export function CellEditor({ property, raw, initialText, label, onDone }: EditorProps) {
  const type = propertyTypeOf(property);
  return type === "select" ? (
    <SelectEditor property={property} raw={raw} label={label} onDone={onDone} />
  ) : (
    <TextEditor property={property} raw={raw} initialText={initialText} label={label} onDone={onDone} />
  );
}

function moveOf(event: React.KeyboardEvent): CellMove {
  return event.shiftKey ? "previous" : "next";
}

function TextEditor({ property, raw, initialText, label, onDone }: EditorProps) {
  const { t } = useTranslation("database");
  const type = propertyTypeOf(property);
  const current = readCell(property, raw);
  const [text, setText] = useState(() => initialText ?? (type === "text" ? cellText(property, raw) : current === null ? "" : String(current)));
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  const parsed = parseInput(type, text);
  const invalid = parsed === undefined;

  useEffect(() => {
    const el = input.current;
    if (!el) return;
    el.focus();
    // A typed first character goes on from the end; the cell's own text is selected for replacing.
    if (initialText === null && el.type !== "date") el.select();
  }, [initialText]);

  const finish = (result: EditResult) => {
    if (done.current) return;
    done.current = true;
    onDone(result);
  };
  const commit = (move: CellMove) => {
    if (invalid) return false;
    finish({ kind: "commit", value: parsed, move });
    return true;
  };

  return (
    <span className="db-editor">
      <input
        ref={input}
        type={type === "date" ? "date" : type === "url" ? "url" : "text"}
        inputMode={type === "number" ? "decimal" : undefined}
        aria-label={label}
        aria-invalid={invalid || undefined}
        aria-describedby={invalid ? `${property.id}-invalid` : undefined}
        title={t("cell.editHint")}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter") {
            e.preventDefault();
            commit("stay");
          } else if (e.key === "Escape") {
            e.preventDefault();
            finish({ kind: "cancel", move: "stay" });
          } else if (e.key === "Tab") {
            e.preventDefault();
            if (!commit(moveOf(e))) finish({ kind: "cancel", move: moveOf(e) });
          }
        }}
        onBlur={() => {
          if (!commit(null)) finish({ kind: "cancel", move: null });
        }}
      />
      {invalid && (
        <span id={`${property.id}-invalid`} className="db-editor-error" role="alert">
          {type === "date" ? t("cell.invalidDate") : t("cell.invalidNumber")}
        </span>
      )}
    </span>
  );
}

function SelectEditor({ property, raw, label, onDone }: Omit<EditorProps, "initialText">) {
  const { t } = useTranslation("database");
  const select = useRef<HTMLSelectElement>(null);
  const done = useRef(false);
  const [value, setValue] = useState(() => (readCell(property, raw) as string | null) ?? "");
  // A choice made with the pointer is saved at once; with the keyboard the arrows browse and Enter saves.
  const byPointer = useRef(false);
  useEffect(() => select.current?.focus(), []);
  const finish = (result: EditResult) => {
    if (done.current) return;
    done.current = true;
    onDone(result);
  };
  const commit = (chosen: string, move: CellMove) => finish({ kind: "commit", value: chosen === "" ? null : chosen, move });
  return (
    <span className="db-editor">
      <select
        ref={select}
        aria-label={label}
        value={value}
        onPointerDown={() => (byPointer.current = true)}
        onChange={(e) => {
          setValue(e.target.value);
          if (byPointer.current) commit(e.target.value, "stay");
        }}
        onKeyDown={(e) => {
          e.stopPropagation();
          byPointer.current = false;
          if (e.key === "Escape") {
            e.preventDefault();
            finish({ kind: "cancel", move: "stay" });
          } else if (e.key === "Enter") {
            e.preventDefault();
            commit(value, "stay");
          } else if (e.key === "Tab") {
            e.preventDefault();
            commit(value, moveOf(e));
          }
        }}
        onBlur={() => commit(value, null)}
      >
        <option value="">{t("cell.none")}</option>
        {selectOptions(property.config).map((option) => (
          <option key={option.id} value={option.id}>
            {option.name}
          </option>
        ))}
      </select>
    </span>
  );
}
