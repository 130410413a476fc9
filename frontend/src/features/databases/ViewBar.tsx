// The bar above the table: the database's views as tabs (switch, add, rename, delete), the active view's
// filters and sorts, and the button that adds a row.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ArrowUpDown, Filter, MoreHorizontal, Plus, Table2 } from "lucide-react";
import type { PropertyRecord, ViewRecord } from "../../lib/api/types";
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
import { ConfirmDelete, MenuButton, RemoveButton } from "./Popover";

interface ViewTabsProps {
  views: ViewRecord[];
  activeId: string | null;
  onSelect(view: ViewRecord): void;
  onAdd(): void;
  onRename(view: ViewRecord, name: string): void;
  onDelete(view: ViewRecord): void;
}

export function ViewTabs({ views, activeId, onSelect, onAdd, onRename, onDelete }: ViewTabsProps) {
  const { t } = useTranslation("database");
  const tabs = useRef<HTMLDivElement>(null);
  const focusTab = (index: number) => tabs.current?.querySelectorAll<HTMLElement>('[role="tab"]')[index]?.focus();
  return (
    <div className="db-views">
      <div ref={tabs} role="tablist" aria-label={t("views.label")} className="db-tabs">
        {views.map((view, index) => (
          <ViewTab
            key={view.id}
            view={view}
            active={view.id === activeId}
            onlyView={views.length === 1}
            onSelect={() => onSelect(view)}
            onKey={(key) => {
              const next =
                key === "ArrowRight"
                  ? index + 1
                  : key === "ArrowLeft"
                    ? index - 1
                    : key === "Home"
                      ? 0
                      : views.length - 1;
              const target = views[(next + views.length) % views.length];
              onSelect(target);
              focusTab(views.indexOf(target));
            }}
            onRename={(name) => onRename(view, name)}
            onDelete={() => onDelete(view)}
          />
        ))}
      </div>
      <button
        type="button"
        className="db-icon-button"
        aria-label={t("views.add")}
        title={t("views.add")}
        onClick={onAdd}
      >
        <Plus size={15} aria-hidden="true" />
      </button>
    </div>
  );
}

function ViewTab({
  view,
  active,
  onlyView,
  onSelect,
  onKey,
  onRename,
  onDelete,
}: {
  view: ViewRecord;
  active: boolean;
  onlyView: boolean;
  onSelect(): void;
  onKey(key: string): void;
  onRename(name: string): void;
  onDelete(): void;
}) {
  const { t } = useTranslation("database");
  const [renaming, setRenaming] = useState(false);
  const name = view.name || t("untitled");
  return (
    <span className={`db-tab-wrap${active ? " active" : ""}`}>
      {renaming ? (
        <input
          className="db-input db-tab-rename"
          aria-label={t("views.name")}
          title={t("fieldHint")}
          defaultValue={view.name}
          autoFocus
          onFocus={(e) => e.target.select()}
          onBlur={(e) => {
            setRenaming(false);
            const next = e.target.value.trim();
            if (next && next !== view.name) onRename(next);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") e.currentTarget.blur();
            if (e.key === "Escape") {
              e.currentTarget.value = view.name;
              e.currentTarget.blur();
            }
          }}
        />
      ) : (
        <button
          type="button"
          role="tab"
          aria-selected={active}
          tabIndex={active ? 0 : -1}
          className="db-tab"
          onClick={onSelect}
          onDoubleClick={() => setRenaming(true)}
          onKeyDown={(e) => {
            if (["ArrowRight", "ArrowLeft", "Home", "End"].includes(e.key)) {
              e.preventDefault();
              onKey(e.key);
            } else if (e.key === "F2") {
              e.preventDefault();
              setRenaming(true);
            }
          }}
        >
          <Table2 size={14} aria-hidden="true" /> {name}
        </button>
      )}
      {active && !renaming && (
        <MenuButton
          className="db-icon-button db-tab-more"
          aria-label={t("views.menu", { name })}
          title={t("views.menu", { name })}
          menuLabel={t("views.menu", { name })}
          face={<MoreHorizontal size={14} aria-hidden="true" />}
        >
          {(close) => (
            <>
              <button
                type="button"
                className="db-menu-item"
                onClick={() => {
                  close();
                  setRenaming(true);
                }}
              >
                {t("views.rename")}
              </button>
              {onlyView ? (
                <p className="muted db-note">{t("views.lastView")}</p>
              ) : (
                <ConfirmDelete
                  label={t("views.delete")}
                  question={t("views.deleteConfirm", { name })}
                  onDelete={() => {
                    close();
                    onDelete();
                  }}
                />
              )}
            </>
          )}
        </MenuButton>
      )}
    </span>
  );
}

interface ConfigProps {
  config: ViewConfig;
  properties: PropertyRecord[];
  onChange(config: ViewConfig): void;
}

/** The Filter and Sort buttons of the active view with their editors. */
export function ViewControls({ config, properties, onChange }: ConfigProps) {
  const { t } = useTranslation("database");
  const known = (id: string) => properties.some((p) => p.id === id);
  const filters = config.filters.filter((f) => known(f.property_id)).length;
  const sorts = config.sorts.filter((s) => known(s.property_id)).length;
  return (
    <>
      <ToolButton
        icon={<Filter size={14} aria-hidden="true" />}
        text={filters ? t("filters.button_count", { count: filters }) : t("filters.button")}
        active={filters > 0}
        title={t("filters.title")}
      >
        <FilterEditor config={config} properties={properties} onChange={onChange} />
      </ToolButton>
      <ToolButton
        icon={<ArrowUpDown size={14} aria-hidden="true" />}
        text={sorts ? t("sorts.button_count", { count: sorts }) : t("sorts.button")}
        active={sorts > 0}
        title={t("sorts.title")}
      >
        <SortEditor config={config} properties={properties} onChange={onChange} />
      </ToolButton>
    </>
  );
}

/** A button of the bar that opens its editor below it. */
function ToolButton({
  icon,
  text,
  active,
  title,
  children,
}: {
  icon: ReactNode;
  text: string;
  active: boolean;
  title: string;
  children: ReactNode;
}) {
  return (
    <MenuButton
      className={`db-tool${active ? " on" : ""}`}
      menuLabel={title}
      menuClassName="db-wide"
      face={
        <>
          {icon} {text}
        </>
      }
    >
      {() => children}
    </MenuButton>
  );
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

function FilterEditor({ config, properties, onChange }: ConfigProps) {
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

function SortEditor({ config, properties, onChange }: ConfigProps) {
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
