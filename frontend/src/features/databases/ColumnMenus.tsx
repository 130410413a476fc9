// The column headers' menus: rename, retype, the options of a select column and delete; and the form that
// adds a column.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  AlignLeft,
  Calendar,
  CheckSquare,
  ChevronDown,
  CircleChevronDown,
  Hash,
  Link2,
  ListChecks,
  Plus,
} from "lucide-react";
import type { PropertyPatch, PropertyRecord, RowRecord } from "../../lib/api/types";
import { newId } from "../../lib/desktop/DesktopApiClient";
import {
  OPTION_COLORS,
  PROPERTY_TYPES,
  configWithOption,
  freshName,
  hasOptions,
  optionNamed,
  propertyTypeOf,
  selectConfigFromCells,
  selectOptions,
  type OptionColor,
  type PropertyType,
  type SelectOption,
} from "./model";
import { ConfirmDelete, MenuButton, RemoveButton } from "./Popover";

const ICONS: Record<PropertyType, typeof AlignLeft> = {
  text: AlignLeft,
  number: Hash,
  checkbox: CheckSquare,
  select: CircleChevronDown,
  multi_select: ListChecks,
  date: Calendar,
  url: Link2,
};

export function TypeIcon({ type }: { type: PropertyType }) {
  const Icon = ICONS[type];
  return <Icon size={13} aria-hidden="true" className="db-type-icon" />;
}

/** The choice of a column's type, with its label. */
function TypeSelect({ value, onChange }: { value: PropertyType; onChange(type: PropertyType): void }) {
  const { t } = useTranslation("database");
  return (
    <label className="db-field">
      <span>{t("columns.type")}</span>
      <select
        className="db-input"
        aria-label={t("columns.type")}
        value={value}
        onChange={(e) => onChange(e.target.value as PropertyType)}
      >
        {PROPERTY_TYPES.map((type) => (
          <option key={type} value={type}>
            {t(`columns.types.${type}`)}
          </option>
        ))}
      </select>
    </label>
  );
}

/**
 * A text field that saves on Enter or when it loses the focus. Escape puts the saved text back and saves
 * nothing: with a change typed, the first Escape only undoes it (the menu stays open); without one, it
 * closes the menu.
 */
function NameField({ value, label, onSave }: { value: string; label: string; onSave(name: string): void }) {
  const { t } = useTranslation("database");
  const [text, setText] = useState(value);
  const input = useRef<HTMLInputElement>(null);
  // A name changed elsewhere (the server's answer, a re-read) shows unless the user is typing here.
  useEffect(() => {
    if (document.activeElement !== input.current) setText(value);
  }, [value]);
  const save = (typed: string) => {
    const name = typed.trim();
    if (name !== "" && name !== value) onSave(name);
    else setText(value);
  };
  return (
    <input
      ref={input}
      type="text"
      className="db-input"
      aria-label={label}
      title={t("fieldHint")}
      value={text}
      onChange={(e) => setText(e.target.value)}
      // The field's own text, not a rendered copy: Escape may have just put the saved text back.
      onBlur={(e) => save(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          save(e.currentTarget.value);
        } else if (e.key === "Escape") {
          const changed = e.currentTarget.value !== value;
          // Set at once, so that a blur right after (the menu closing) finds the saved text.
          e.currentTarget.value = value;
          setText(value);
          if (changed) e.stopPropagation();
        }
      }}
    />
  );
}

interface ColumnHeaderProps {
  property: PropertyRecord;
  rows: RowRecord[];
  onUpdate(patch: PropertyPatch): void;
  onDelete(): void;
}

export function ColumnHeader({ property, rows, onUpdate, onDelete }: ColumnHeaderProps) {
  const { t } = useTranslation("database");
  const type = propertyTypeOf(property);
  const name = property.name || t("untitled");

  const retype = (next: PropertyType) => {
    if (next === type) return;
    const patch: PropertyPatch = { type: next };
    // Text values become options of the select, so the column keeps showing them.
    if (hasOptions(next)) patch.config = selectConfigFromCells(property, rows, newId);
    onUpdate(patch);
  };

  return (
    <MenuButton
      className="db-column-button"
      menuLabel={t("columns.menu", { name })}
      face={
        <>
          <TypeIcon type={type} />
          <span className="db-column-name">{name}</span>
          <ChevronDown size={12} aria-hidden="true" className="db-column-chevron" />
        </>
      }
    >
      {(close) => (
        <>
          <NameField value={property.name} label={t("columns.name")} onSave={(n) => onUpdate({ name: n })} />
          <TypeSelect value={type} onChange={retype} />
          {hasOptions(type) && <OptionsEditor property={property} onUpdate={onUpdate} />}
          <ConfirmDelete
            label={t("columns.delete")}
            question={t("columns.deleteConfirm", { name })}
            onDelete={() => {
              close();
              onDelete();
            }}
          />
        </>
      )}
    </MenuButton>
  );
}

function OptionsEditor({ property, onUpdate }: { property: PropertyRecord; onUpdate(patch: PropertyPatch): void }) {
  const { t } = useTranslation("database");
  const options = selectOptions(property.config);
  const base = property.config && typeof property.config === "object" ? property.config : {};
  const save = (next: SelectOption[]) => onUpdate({ config: { ...base, options: next } });
  const change = (id: string, patch: Partial<SelectOption>) =>
    save(options.map((o) => (o.id === id ? { ...o, ...patch } : o)));
  return (
    <fieldset className="db-options">
      <legend>{t("columns.options")}</legend>
      {options.length === 0 && <p className="muted">{t("columns.noOptions")}</p>}
      <ul>
        {options.map((option) => (
          <li key={option.id}>
            <select
              className={`db-swatch db-color-${option.color}`}
              aria-label={t("columns.optionColor", { name: option.name })}
              value={option.color}
              onChange={(e) => change(option.id, { color: e.target.value as OptionColor })}
            >
              {OPTION_COLORS.map((color) => (
                <option key={color} value={color}>
                  {t(`columns.colors.${color}`)}
                </option>
              ))}
            </select>
            <NameField
              value={option.name}
              label={t("columns.optionName")}
              onSave={(name) => change(option.id, { name })}
            />
            <RemoveButton
              label={t("columns.removeOption", { name: option.name })}
              onClick={() => save(options.filter((o) => o.id !== option.id))}
            />
          </li>
        ))}
      </ul>
      <NewOptionField
        onAdd={(name) => {
          if (optionNamed(options, name)) return;
          onUpdate({ config: configWithOption(property.config, name, newId).config });
        }}
      />
    </fieldset>
  );
}

/**
 * The field that makes a new option: empty at first; Enter adds the typed name (a name the column already
 * has adds nothing) and empties the field for the next one; Escape empties it.
 */
function NewOptionField({ onAdd }: { onAdd(name: string): void }) {
  const { t } = useTranslation("database");
  const [text, setText] = useState("");
  return (
    <span className="db-new-option">
      <Plus size={14} aria-hidden="true" />
      <input
        type="text"
        className="db-input"
        aria-label={t("columns.addOption")}
        placeholder={t("columns.addOptionPlaceholder")}
        title={t("columns.addOptionHint")}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            if (text.trim() !== "") onAdd(text.trim());
            setText("");
          } else if (e.key === "Escape" && text !== "") {
            e.stopPropagation();
            setText("");
          }
        }}
      />
    </span>
  );
}

export function AddColumn({ names, onAdd }: { names: string[]; onAdd(name: string, type: PropertyType): void }) {
  const { t } = useTranslation("database");
  return (
    <MenuButton
      className="db-icon-button db-add-column"
      aria-label={t("columns.add")}
      title={t("columns.add")}
      menuLabel={t("columns.add")}
      face={<Plus size={15} aria-hidden="true" />}
    >
      {(close) => (
        <AddColumnForm
          defaultName={freshName(t("columns.defaultName"), names)}
          onAdd={(name, type) => {
            close();
            onAdd(name, type);
          }}
        />
      )}
    </MenuButton>
  );
}

function AddColumnForm({ defaultName, onAdd }: { defaultName: string; onAdd(name: string, type: PropertyType): void }) {
  const { t } = useTranslation("database");
  const [name, setName] = useState(defaultName);
  const [type, setType] = useState<PropertyType>("text");
  return (
    <form
      className="db-form"
      onSubmit={(e) => {
        e.preventDefault();
        onAdd(name.trim() || defaultName, type);
      }}
    >
      <label className="db-field">
        <span>{t("columns.name")}</span>
        <input
          className="db-input"
          type="text"
          aria-label={t("columns.name")}
          value={name}
          onChange={(e) => setName(e.target.value)}
          onFocus={(e) => e.target.select()}
        />
      </label>
      <TypeSelect value={type} onChange={setType} />
      <button type="submit" className="button primary">
        {t("columns.create")}
      </button>
    </form>
  );
}
