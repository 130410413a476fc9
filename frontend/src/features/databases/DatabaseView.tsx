// The table of a database page: its views as tabs, the active view's filters and sorts, and its rows with
// the properties as columns. The rows are read unfiltered (a filtered read would make the local cache drop
// the rows outside the filter); each view's filters and sorts are applied here.
//
// "New row" in a filtered view gives the row the values the filters name (so it belongs to the view) and
// keeps it in sight while the view and its filters stay as they are, even when no value could be taken
// (a filter "is not empty"), so the row the user is filling in never vanishes under the filter. From the
// press until the new row's first cell opens, the keys pressed go to the table: characters are kept and
// start that cell's text, and Enter or Space does not press the button again.
import { useEffect, useMemo, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { Plus } from "lucide-react";
import { apiClient } from "../../apiClient";
import { LoadingSpinner } from "../../components/LoadingSpinner";
import type { DatabaseRecord, PageRecord, ViewRecord } from "../../lib/api/types";
import { userError } from "../../lib/userError";
import { useSyncStatusStore } from "../../stores/syncStatusStore";
import { DatabaseTable } from "./DatabaseTable";
import { applyView, cellsMatchingFilters, freshName, readViewConfig, type ViewConfig } from "./model";
import { useDatabaseEditor } from "./useDatabaseEditor";
import { queryKeys } from "../../lib/queryKeys";
import { ViewControls, ViewTabs } from "./ViewBar";

const viewStorageKey = (databaseId: string) => `tm-database-view-${databaseId}`;

/** The view the user last chose for this database (kept across visits), else its first view. */
function useActiveView(database: DatabaseRecord | undefined): [ViewRecord | null, (view: ViewRecord) => void] {
  const [chosen, setChosen] = useState<string | null>(null);
  const views = database?.views ?? [];
  const remembered = database ? localStorage.getItem(viewStorageKey(database.id)) : null;
  const view = views.find((v) => v.id === chosen) ?? views.find((v) => v.id === remembered) ?? views[0] ?? null;
  const choose = (next: ViewRecord) => {
    setChosen(next.id);
    if (database) localStorage.setItem(viewStorageKey(database.id), next.id);
  };
  return [view, choose];
}

/** Reads the database again when a replay pass has sent queued changes, so the screen shows the server's state. */
function useRefreshAfterSync(pageId: string, databaseId: string | undefined) {
  const client = useQueryClient();
  useEffect(
    () =>
      useSyncStatusStore.subscribe((state, previous) => {
        if (!databaseId || state.status === "offline" || state.pending >= previous.pending) return;
        void client.invalidateQueries({ queryKey: queryKeys.database(pageId) });
        void client.invalidateQueries({ queryKey: queryKeys.databaseRows(databaseId) });
      }),
    [client, pageId, databaseId],
  );
}

function Failure({ error, onRetry }: { error: unknown; onRetry(): void }) {
  const { t } = useTranslation("common");
  return (
    <div className="db-failure">
      <p className="form-error" role="alert">
        {userError(t, error, "[DatabaseView]")}
      </p>
      <button type="button" className="button" onClick={onRetry}>
        {t("retry")}
      </button>
    </div>
  );
}

export default function DatabaseView({ page }: { page: PageRecord }) {
  const { t } = useTranslation("database");
  const database = useQuery({
    queryKey: queryKeys.database(page.id),
    queryFn: () => apiClient.getDatabaseByPage(page.id),
  });
  const databaseId = database.data?.id;
  const rows = useQuery({
    queryKey: queryKeys.databaseRows(databaseId ?? ""),
    enabled: Boolean(databaseId),
    queryFn: () => apiClient.listRows(databaseId!),
  });
  const editor = useDatabaseEditor(database.data, page.id);
  const [view, chooseView] = useActiveView(database.data);
  const [newRowId, setNewRowId] = useState<string | null>(null);
  // Rows added in this view, kept in sight while its filters stay as they were when they were added.
  const [added, setAdded] = useState<{ viewId: string; filters: string; ids: string[] }>({
    viewId: "",
    filters: "",
    ids: [],
  });
  const section = useRef<HTMLElement>(null);
  // While a new row is on its way: what was typed meanwhile, for its first cell.
  const awaiting = useRef<{ typed: string } | null>(null);
  useRefreshAfterSync(page.id, databaseId);

  const config: ViewConfig = useMemo(() => readViewConfig(view?.config), [view?.config]);
  const filtersKey = JSON.stringify([config.filters, config.filter_op ?? "and"]);
  const keep = useMemo(
    () => new Set(added.viewId === view?.id && added.filters === filtersKey ? added.ids : []),
    [added, view?.id, filtersKey],
  );
  const ordered = useMemo(() => [...(rows.data ?? [])].sort((a, b) => a.position - b.position), [rows.data]);
  const shown = useMemo(
    () => applyView(ordered, database.data?.properties ?? [], config, keep),
    [ordered, database.data?.properties, config, keep],
  );

  if (database.isLoading) return <LoadingSpinner />;
  if (database.error || !database.data)
    return <Failure error={database.error} onRetry={() => void database.refetch()} />;
  const db = database.data;
  const sorted = config.sorts.some((s) => db.properties.some((p) => p.id === s.property_id));
  const filtered = shown.length !== ordered.length;

  const addRow = async () => {
    if (!editor || awaiting.current) return;
    awaiting.current = { typed: "" };
    section.current?.focus();
    const row = await editor.addRow(cellsMatchingFilters(db.properties, config));
    if (!row || db.properties.length === 0) awaiting.current = null;
    if (!row) return;
    const viewId = view?.id ?? "";
    setAdded((prev) =>
      prev.viewId === viewId && prev.filters === filtersKey
        ? { ...prev, ids: [...prev.ids, row.id] }
        : { viewId, filters: filtersKey, ids: [row.id] },
    );
    setNewRowId(row.id);
  };
  /** The text typed while the new row was on its way (null when none), handed over once. */
  const takeTyped = () => {
    const typed = awaiting.current?.typed ?? "";
    awaiting.current = null;
    return typed === "" ? null : typed;
  };
  const addView = async () => {
    const created = await editor?.addView(
      freshName(
        t("views.defaultName"),
        db.views.map((v) => v.name),
      ),
    );
    if (created) chooseView(created);
  };

  return (
    <section
      ref={section}
      className="database-view"
      data-page-id={page.id}
      aria-label={db.title || t("untitled")}
      tabIndex={-1}
      onKeyDown={(event) => {
        if (!awaiting.current || event.target !== section.current) return;
        if (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey)
          awaiting.current.typed += event.key;
        if (event.key !== "Tab") event.preventDefault();
      }}
    >
      <div className="db-bar">
        <ViewTabs
          views={db.views}
          activeId={view?.id ?? null}
          onSelect={chooseView}
          onAdd={() => void addView()}
          onRename={(v, name) => void editor?.updateView(v, { name })}
          onDelete={(v) => void editor?.deleteView(v)}
        />
        <div className="db-tools">
          {view && editor && (
            <ViewControls
              config={config}
              properties={db.properties}
              onChange={(next) => void editor.updateView(view, { config: next })}
            />
          )}
          <button type="button" className="button primary db-new-row" onClick={() => void addRow()}>
            <Plus size={14} aria-hidden="true" /> {t("rows.add")}
          </button>
        </div>
      </div>
      {rows.isLoading ? (
        <LoadingSpinner />
      ) : rows.error ? (
        <Failure error={rows.error} onRetry={() => void rows.refetch()} />
      ) : (
        editor && (
          <>
            <DatabaseTable
              database={db}
              rows={shown}
              ordered={ordered}
              sorted={sorted}
              editor={editor}
              emptyText={ordered.length === 0 ? t("rows.empty") : t("rows.noMatch")}
              focusRowId={newRowId}
              takeTyped={takeTyped}
            />
            <div className="db-footer">
              <button type="button" className="db-add-row" onClick={() => void addRow()}>
                <Plus size={14} aria-hidden="true" /> {t("rows.add")}
              </button>
              <p className="muted db-count" aria-live="polite">
                {filtered
                  ? t("rows.shown", { shown: shown.length, count: ordered.length })
                  : t("rows.count", { count: ordered.length })}
              </p>
            </div>
          </>
        )
      )}
    </section>
  );
}
