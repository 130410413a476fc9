// One cell of the table: its value as the column's type shows it, and the editor that replaces it while
// the user edits. In the editor Enter saves, Escape cancels, and Tab (Shift+Tab) saves and moves on;
// leaving the editor otherwise saves a valid value and drops an invalid one. Select and multi-select
// cells are edited with a list of the column's options that also makes new ones.
import { useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Check, Plus, X } from "lucide-react";
import type { PropertyRecord } from "../../lib/api/types";
import { newId } from "../../lib/desktop/DesktopApiClient";
import { safeHref } from "../../lib/urls";
import {
  OPTION_COLORS,
  cellText,
  hasOptions,
  optionNamed,
  optionOf,
  optionsOfCell,
  parseInput,
  propertyTypeOf,
  readCell,
  selectOptions,
  type CellValue,
  type SelectOption,
} from "./model";

/** Where the focus goes after an edit: the next or previous cell, back to this cell, or nowhere (it left). */
export type CellMove = "next" | "previous" | "stay" | null;

/** A commit may name options made in the editor (a select's "Create …"); they join the column first. */
export type EditResult =
  { kind: "commit"; value: CellValue; move: CellMove; created?: SelectOption[] } | { kind: "cancel"; move: CellMove };

export function CellDisplay({ property, raw }: { property: PropertyRecord; raw: unknown }) {
  const { i18n } = useTranslation("database");
  const type = propertyTypeOf(property);
  const value = readCell(property, raw);
  if (type === "checkbox")
    return (
      <input
        type="checkbox"
        className="db-checkbox"
        checked={value === true}
        readOnly
        tabIndex={-1}
        aria-hidden="true"
      />
    );
  if (value === null) return null;
  switch (type) {
    case "number":
      return (
        <span className="db-number">
          {new Intl.NumberFormat(i18n.language, { maximumFractionDigits: 10 }).format(value as number)}
        </span>
      );
    case "select": {
      const option = optionOf(property, value);
      return option ? <span className={`db-option db-color-${option.color}`}>{option.name}</span> : null;
    }
    case "multi_select":
      return (
        <span className="db-options-shown">
          {optionsOfCell(property, value).map((option) => (
            <span key={option.id} className={`db-option db-color-${option.color}`}>
              {option.name}
            </span>
          ))}
        </span>
      );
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
  /**
   * Text typed before the editor was there (a row on its way), taken once the editor has the focus so
   * that no key falls between; it replaces the cell's own text.
   */
  takeTyped?: () => string | null;
  label: string;
  onDone(result: EditResult): void;
}

export function CellEditor(props: EditorProps) {
  return hasOptions(propertyTypeOf(props.property)) ? <OptionPicker {...props} /> : <TextEditor {...props} />;
}

function moveOf(event: React.KeyboardEvent): CellMove {
  return event.shiftKey ? "previous" : "next";
}

function TextEditor({ property, raw, initialText, takeTyped, label, onDone }: EditorProps) {
  const { t } = useTranslation("database");
  const type = propertyTypeOf(property);
  const current = readCell(property, raw);
  const [text, setText] = useState(
    () => initialText ?? (type === "text" ? cellText(property, raw) : current === null ? "" : String(current)),
  );
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  const parsed = parseInput(type, text);
  const invalid = parsed === undefined;

  useEffect(() => {
    const el = input.current;
    if (!el) return;
    el.focus();
    const typed = takeTyped?.() ?? null;
    // Into the field at once as well: a key pressed before the next render goes on from it.
    if (typed !== null) {
      el.value = typed;
      setText(typed);
    }
    // A typed first character goes on from the end; the cell's own text is selected for replacing.
    else if (initialText === null && el.type !== "date") el.select();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, when the editor opens
  }, []);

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

interface PickerItem {
  kind: "none" | "option" | "create";
  option?: SelectOption;
  name?: string;
}

/**
 * The editor of a select or multi-select cell: a field that filters the column's options in a list
 * below it. The arrows move through the list and Enter takes the highlighted entry; a name that no
 * option has yet is offered as a new option ("Create …"), made when it is taken. A select saves at
 * once; a multi-select adds or removes the option and stays open, and Enter with nothing highlighted,
 * Tab or leaving the field saves the chosen set. Escape cancels, options made meanwhile included.
 */
function OptionPicker({ property, raw, initialText, takeTyped, label, onDone }: EditorProps) {
  const { t } = useTranslation("database");
  const multi = propertyTypeOf(property) === "multi_select";
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const done = useRef(false);
  const baseId = useId();
  const [created, setCreated] = useState<SelectOption[]>([]);
  const options = [...selectOptions(property.config), ...created];
  const [chosen, setChosen] = useState<string[]>(() => {
    const value = readCell(property, raw);
    return Array.isArray(value) ? value : typeof value === "string" ? [value] : [];
  });
  const [query, setQuery] = useState(initialText ?? "");
  const wanted = query.trim();
  const needle = wanted.toLocaleLowerCase();
  const matching = options.filter((o) => o.name.toLocaleLowerCase().includes(needle));
  const items: PickerItem[] = [
    ...(!multi && wanted === "" ? [{ kind: "none" as const }] : []),
    ...matching.map((option) => ({ kind: "option" as const, option })),
    ...(wanted !== "" && !optionNamed(options, wanted) ? [{ kind: "create" as const, name: wanted }] : []),
  ];
  const [active, setActive] = useState(() => {
    if (wanted !== "") return 0;
    if (multi) return -1;
    const index = items.findIndex((item) => item.option?.id === chosen[0]);
    return index >= 0 ? index : 0;
  });

  useEffect(() => {
    const el = input.current;
    el?.focus();
    const typed = takeTyped?.() ?? null;
    if (el && typed !== null) {
      el.value = typed;
      editQuery(typed);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, when the editor opens
  }, []);

  // The list floats below the field (above it when there is no room), outside the table's clipping.
  useLayoutEffect(() => {
    const place = () => {
      const box = input.current?.getBoundingClientRect();
      const el = list.current;
      if (!box || !el) return;
      const height = el.getBoundingClientRect().height;
      el.style.left = `${Math.max(8, Math.min(box.left, window.innerWidth - el.offsetWidth - 8))}px`;
      el.style.top = `${box.bottom + 2 + height > window.innerHeight - 8 ? Math.max(8, box.top - height - 2) : box.bottom + 2}px`;
      el.style.minWidth = `${Math.max(box.width, 220)}px`;
      el.style.visibility = "visible";
    };
    place();
    window.addEventListener("scroll", place, true);
    window.addEventListener("resize", place);
    return () => {
      window.removeEventListener("scroll", place, true);
      window.removeEventListener("resize", place);
    };
  });
  useEffect(() => {
    list.current?.querySelector(`[data-index="${active}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  const finish = (result: EditResult) => {
    if (done.current) return;
    done.current = true;
    onDone(result);
  };
  const save = (ids: string[], madeNow: SelectOption[], move: CellMove) => {
    // Only options that the saved value uses are made.
    const used = madeNow.filter((o) => ids.includes(o.id));
    const value = multi ? (ids.length ? ids : null) : (ids[0] ?? null);
    finish({ kind: "commit", value, move, ...(used.length ? { created: used } : {}) });
  };
  const editQuery = (text: string) => {
    setQuery(text);
    setActive(text.trim() === "" ? (multi ? -1 : 0) : 0);
  };
  const take = (item: PickerItem, move: CellMove) => {
    let made = created;
    let id: string | null = null;
    if (item.kind === "option") id = item.option!.id;
    if (item.kind === "create") {
      const option: SelectOption = {
        id: newId(),
        name: item.name!,
        color: OPTION_COLORS[options.length % OPTION_COLORS.length],
      };
      made = [...created, option];
      setCreated(made);
      id = option.id;
    }
    if (!multi) return save(id === null ? [] : [id], made, move);
    const next = id === null ? chosen : chosen.includes(id) ? chosen.filter((c) => c !== id) : [...chosen, id];
    if (move !== "stay") return save(next, made, move);
    setChosen(next);
    editQuery("");
  };
  const remove = (id: string) => setChosen((ids) => ids.filter((c) => c !== id));

  const itemText = (item: PickerItem) =>
    item.kind === "none"
      ? t("cell.none")
      : item.kind === "create"
        ? t("cell.createOption", { name: item.name })
        : item.option!.name;
  const shownChosen = chosen.flatMap((id) => options.filter((o) => o.id === id));

  return (
    <span className="db-editor">
      <input
        ref={input}
        type="text"
        role="combobox"
        aria-label={label}
        aria-expanded={true}
        aria-controls={`${baseId}-list`}
        aria-autocomplete="list"
        aria-activedescendant={active >= 0 && active < items.length ? `${baseId}-${active}` : undefined}
        placeholder={t("cell.findOrCreate")}
        title={t(multi ? "cell.multiHint" : "cell.pickHint")}
        value={query}
        onChange={(e) => editQuery(e.target.value)}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "ArrowDown" || e.key === "ArrowUp") {
            e.preventDefault();
            const step = e.key === "ArrowDown" ? 1 : -1;
            setActive((i) => Math.max(0, Math.min(items.length - 1, i + step)));
          } else if (e.key === "Enter") {
            e.preventDefault();
            if (active >= 0 && items[active]) take(items[active], "stay");
            else save(chosen, created, "stay");
          } else if (e.key === "Escape") {
            e.preventDefault();
            finish({ kind: "cancel", move: "stay" });
          } else if (e.key === "Tab") {
            e.preventDefault();
            const item = items[active];
            if (item && (!multi || wanted !== "")) take(item, moveOf(e));
            else save(chosen, created, moveOf(e));
          } else if (e.key === "Backspace" && multi && query === "" && chosen.length > 0) {
            e.preventDefault();
            remove(chosen[chosen.length - 1]);
          }
        }}
        onBlur={() => {
          if (multi) save(chosen, created, null);
          else finish({ kind: "cancel", move: null });
        }}
      />
      <div ref={list} className="db-picker" style={{ visibility: "hidden" }} onMouseDown={(e) => e.preventDefault()}>
        {multi && shownChosen.length > 0 && (
          <div className="db-picker-chosen">
            {shownChosen.map((option) => (
              <span key={option.id} className={`db-option db-color-${option.color}`}>
                {option.name}
                <button
                  type="button"
                  tabIndex={-1}
                  aria-label={t("cell.removeChoice", { name: option.name })}
                  title={t("cell.removeChoice", { name: option.name })}
                  onClick={() => remove(option.id)}
                >
                  <X size={11} aria-hidden="true" />
                </button>
              </span>
            ))}
          </div>
        )}
        <div
          id={`${baseId}-list`}
          role="listbox"
          aria-label={t("columns.options")}
          aria-multiselectable={multi || undefined}
        >
          {items.map((item, index) => {
            const selected =
              item.kind === "option" ? chosen.includes(item.option!.id) : item.kind === "none" && chosen.length === 0;
            return (
              <div
                key={item.option?.id ?? item.kind}
                id={`${baseId}-${index}`}
                data-index={index}
                role="option"
                aria-selected={selected}
                className={`db-picker-item${index === active ? " active" : ""}`}
                onMouseEnter={() => setActive(index)}
                onClick={() => take(item, "stay")}
              >
                {multi && <Check size={13} aria-hidden="true" className={selected ? "" : "db-picker-unchecked"} />}
                {item.kind === "option" ? (
                  <span className={`db-option db-color-${item.option!.color}`}>{item.option!.name}</span>
                ) : item.kind === "create" ? (
                  <>
                    <Plus size={13} aria-hidden="true" /> {itemText(item)}
                  </>
                ) : (
                  <span className="muted">{itemText(item)}</span>
                )}
              </div>
            );
          })}
        </div>
        {options.length === 0 && wanted === "" && <p className="muted db-picker-note">{t("cell.noOptions")}</p>}
        <p className="muted db-picker-note">{t(multi ? "cell.multiHint" : "cell.pickHint")}</p>
      </div>
    </span>
  );
}
