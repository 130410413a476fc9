// The editors of a view's filters and sorts, opened from the bar above the table: one line per rule (its
// column, its operator or direction, its value), rules added and removed, and a filter's typed value
// applied as it is typed.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Plus } from "lucide-react";
import type { PropertyRecord } from "../../lib/api/types";
import {
  hasOptions,
  operatorTakesValue,
  operatorsFor,
  propertyTypeOf,
  selectOptions,
  type CellValue,
  type FilterOperator,
  type PropertyType,
  type ViewConfig,
  type ViewFilter,
  type ViewSort,
} from "./model";
import { RemoveButton } from "./Popover";

/** What a rule editor is given: the view's settings, the table's columns and where changed settings go. */
export interface ConfigProps {
  config: ViewConfig;
  properties: PropertyRecord[];
  onChange(config: ViewConfig): void;
}

/** The choice of the column a filter or sort applies to. */
function ColumnSelect({
  properties,
  value,
  onChange,
}: {
  properties: PropertyRecord[];
  value: string;
  onChange(p: PropertyRecord): void;
}) {
  const { t } = useTranslation("database");
  return (
    <select
      className="db-input"
      aria-label={t("filters.property")}
      value={value}
      onChange={(e) => onChange(properties.find((p) => p.id === e.target.value)!)}
    >
      {properties.map((p) => (
        <option key={p.id} value={p.id}>
          {p.name || t("untitled")}
        </option>
      ))}
    </select>
  );
}

export function FilterEditor({ config, properties, onChange }: ConfigProps) {
  const { t } = useTranslation("database");
  const filters = config.filters.filter((f) => properties.some((p) => p.id === f.property_id));
  const save = (next: ViewFilter[]) => onChange({ ...config, filters: next });
  const replace = (index: number, filter: ViewFilter) => save(filters.map((f, i) => (i === index ? filter : f)));
  return (
    <div className="db-rules">
      <h3>{t("filters.title")}</h3>
      {filters.length === 0 && <p className="muted">{t("filters.empty")}</p>}
      {filters.length > 1 && (
        <select
          className="db-input"
          aria-label={t("filters.title")}
          value={config.filter_op === "or" ? "or" : "and"}
          onChange={(e) => {
            const next: ViewConfig = { ...config, filters };
            if (e.target.value === "or") next.filter_op = "or";
            else delete next.filter_op;
            onChange(next);
          }}
        >
          <option value="and">{t("filters.matchAll")}</option>
          <option value="or">{t("filters.matchAny")}</option>
        </select>
      )}
      {filters.map((filter, index) => {
        const property = properties.find((p) => p.id === filter.property_id)!;
        const type = propertyTypeOf(property);
        return (
          <div className="db-rule" key={index}>
            <ColumnSelect
              properties={properties}
              value={filter.property_id}
              onChange={(next) =>
                replace(index, { property_id: next.id, operator: operatorsFor(propertyTypeOf(next))[0] })
              }
            />
            <select
              className="db-input"
              aria-label={t("filters.operator")}
              value={filter.operator}
              onChange={(e) => {
                const operator = e.target.value as FilterOperator;
                replace(
                  index,
                  operatorTakesValue(operator)
                    ? { ...filter, operator }
                    : { property_id: filter.property_id, operator },
                );
              }}
            >
              {operatorsFor(type).map((op) => (
                <option key={op} value={op}>
                  {t(`filters.operators.${op}`)}
                </option>
              ))}
            </select>
            {operatorTakesValue(filter.operator) && (
              <FilterValue
                key={`${filter.property_id}:${filter.operator}`}
                property={property}
                value={filter.value ?? null}
                onChange={(value) => replace(index, { ...filter, value })}
              />
            )}
            <RemoveButton label={t("filters.remove")} onClick={() => save(filters.filter((_, i) => i !== index))} />
          </div>
        );
      })}
      {properties.length > 0 && (
        <button
          type="button"
          className="db-menu-item"
          onClick={() =>
            save([
              ...filters,
              { property_id: properties[0].id, operator: operatorsFor(propertyTypeOf(properties[0]))[0] },
            ])
          }
        >
          <Plus size={14} aria-hidden="true" /> {t("filters.add")}
        </button>
      )}
    </div>
  );
}

/** How long after the last key a typed filter value is applied. */
export const FILTER_TYPING_DELAY_MS = 250;

/** The value a filter's typed text stands for; undefined while it is not one (letters for a number). */
function filterValueOf(type: PropertyType, text: string): CellValue | undefined {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  if (type !== "number") return trimmed;
  const n = Number(trimmed.replace(",", "."));
  return Number.isFinite(n) ? n : undefined;
}

/**
 * A filter's value: chosen from the options of a select or multi-select column, else typed. Typed text
 * applies as it is typed (after a short pause), at once on Enter or on leaving the field; Escape puts
 * back the value the field had when it took the focus (and, with nothing to undo, closes the panel).
 */
function FilterValue({
  property,
  value,
  onChange,
}: {
  property: PropertyRecord;
  value: CellValue;
  onChange(v: CellValue): void;
}) {
  const { t } = useTranslation("database");
  const type = propertyTypeOf(property);
  const asText = (v: CellValue) => (v === null ? "" : String(v));
  const [text, setText] = useState(asText(value));
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const pending = useRef<string | null>(null);
  const before = useRef(value);
  const current = useRef({ value, onChange });
  current.current = { value, onChange };

  const apply = (typed: string) => {
    clearTimeout(timer.current);
    pending.current = null;
    const next = filterValueOf(type, typed);
    if (next !== undefined && next !== current.current.value) current.current.onChange(next);
  };
  // Typing that has not been applied yet is applied when the panel closes.
  useEffect(
    () => () => {
      if (pending.current !== null) apply(pending.current);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once, on unmount; it reads refs only
    [],
  );

  if (hasOptions(type))
    return (
      <select
        className="db-input"
        aria-label={t("filters.value")}
        value={typeof value === "string" ? value : ""}
        onChange={(e) => onChange(e.target.value || null)}
      >
        <option value="">{t("filters.choose")}</option>
        {selectOptions(property.config).map((o) => (
          <option key={o.id} value={o.id}>
            {o.name}
          </option>
        ))}
      </select>
    );
  return (
    <input
      className="db-input"
      aria-label={t("filters.value")}
      title={t("filters.valueHint")}
      type={type === "date" ? "date" : "text"}
      inputMode={type === "number" ? "decimal" : undefined}
      value={text}
      onFocus={() => (before.current = current.current.value)}
      onChange={(e) => {
        const typed = e.target.value;
        setText(typed);
        clearTimeout(timer.current);
        pending.current = typed;
        timer.current = setTimeout(() => apply(typed), FILTER_TYPING_DELAY_MS);
      }}
      onBlur={(e) => apply(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          apply(e.currentTarget.value);
        } else if (e.key === "Escape") {
          clearTimeout(timer.current);
          pending.current = null;
          const original = before.current;
          const changed = e.currentTarget.value !== asText(original);
          e.currentTarget.value = asText(original);
          setText(asText(original));
          if (original !== current.current.value) {
            current.current.onChange(original);
            current.current.value = original;
          }
          if (changed) e.stopPropagation();
        }
      }}
    />
  );
}

export function SortEditor({ config, properties, onChange }: ConfigProps) {
  const { t } = useTranslation("database");
  const sorts = config.sorts.filter((s) => properties.some((p) => p.id === s.property_id));
  const save = (next: ViewSort[]) => onChange({ ...config, sorts: next });
  const unused = properties.filter((p) => !sorts.some((s) => s.property_id === p.id));
  return (
    <div className="db-rules">
      <h3>{t("sorts.title")}</h3>
      {sorts.length === 0 && <p className="muted">{t("sorts.empty")}</p>}
      {sorts.map((sort, index) => (
        <div className="db-rule" key={sort.property_id}>
          <ColumnSelect
            properties={properties.filter(
              (p) => p.id === sort.property_id || !sorts.some((s) => s.property_id === p.id),
            )}
            value={sort.property_id}
            onChange={(next) => save(sorts.map((s, i) => (i === index ? { ...s, property_id: next.id } : s)))}
          />
          <select
            className="db-input"
            aria-label={t("sorts.direction")}
            value={sort.direction}
            onChange={(e) =>
              save(
                sorts.map((s, i) =>
                  i === index ? { ...s, direction: e.target.value === "desc" ? "desc" : "asc" } : s,
                ),
              )
            }
          >
            <option value="asc">{t("sorts.asc")}</option>
            <option value="desc">{t("sorts.desc")}</option>
          </select>
          <RemoveButton label={t("sorts.remove")} onClick={() => save(sorts.filter((_, i) => i !== index))} />
        </div>
      ))}
      {unused.length > 0 && (
        <button
          type="button"
          className="db-menu-item"
          onClick={() => save([...sorts, { property_id: unused[0].id, direction: "asc" }])}
        >
          <Plus size={14} aria-hidden="true" /> {t("sorts.add")}
        </button>
      )}
    </div>
  );
}
