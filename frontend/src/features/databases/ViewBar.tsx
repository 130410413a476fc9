// The bar above the table: the database's views as tabs (switch, add, rename, delete), the active view's
// filters and sorts, and the button that adds a row.
import { useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ArrowUpDown, Filter, MoreHorizontal, Plus, Table2 } from "lucide-react";
import type { ViewRecord } from "../../lib/api/types";
import { ConfirmDelete, MenuButton } from "./Popover";
import { FilterEditor, SortEditor, type ConfigProps } from "./ViewRules";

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
