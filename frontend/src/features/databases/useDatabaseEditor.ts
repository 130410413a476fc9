// The writes of the database screen. Each shows its effect at once in the query cache, then goes through
// the desktop client's offline-capable writes (the server while online, a queued local edit offline) and
// takes the record it answers. A failure tells the user in a sentence and reads the database again, so the
// screen shows what is really stored.
import { useMemo } from "react";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../apiClient";
import type {
  DatabaseRecord,
  PropertyPatch,
  PropertyRecord,
  RowRecord,
  ViewPatch,
  ViewRecord,
} from "../../lib/api/types";
import { userError } from "../../lib/userError";
import { toast } from "../../stores/toastStore";
import { queryKeys } from "../../lib/queryKeys";
import { selectOptions, type CellValue, type PropertyType, type SelectOption, type ViewConfig } from "./model";

/** Runs the writes given for one key one after another, so their answers come back in order. */
function serialRunner() {
  const tails = new Map<string, Promise<unknown>>();
  const waiting = new Map<string, number>();
  return {
    run<T>(key: string, work: () => Promise<T>): Promise<T> {
      waiting.set(key, (waiting.get(key) ?? 0) + 1);
      const result = (tails.get(key) ?? Promise.resolve()).catch(() => {}).then(work);
      const settled = result.finally(() => waiting.set(key, (waiting.get(key) ?? 1) - 1));
      tails.set(
        key,
        settled.catch(() => {}),
      );
      return settled;
    },
    /** Whether a later write of the key is still to come. */
    busy: (key: string) => (waiting.get(key) ?? 0) > 0,
  };
}

export interface DatabaseEditor {
  setCell(row: RowRecord, propertyId: string, value: CellValue): Promise<void>;
  /**
   * Adds options made in a cell's editor to the column, then sets the cell (two writes in this order,
   * so a queued replay makes the options before the row names them).
   */
  setCellWithNewOptions(
    row: RowRecord,
    property: PropertyRecord,
    value: CellValue,
    created: SelectOption[],
  ): Promise<void>;
  moveRow(row: RowRecord, position: number): Promise<void>;
  /** Adds a row holding `cells` (values that make it pass the view's filters, or nothing). */
  addRow(cells?: Record<string, CellValue>): Promise<RowRecord | null>;
  deleteRow(row: RowRecord): Promise<void>;
  addProperty(name: string, type: PropertyType): Promise<PropertyRecord | null>;
  /** Answers whether the change was stored (on the server, or as a local edit offline). */
  updateProperty(property: PropertyRecord, patch: PropertyPatch): Promise<boolean>;
  deleteProperty(property: PropertyRecord): Promise<void>;
  addView(name: string): Promise<ViewRecord | null>;
  updateView(view: ViewRecord, patch: { name?: string; config?: ViewConfig }): Promise<void>;
  deleteView(view: ViewRecord): Promise<void>;
}

function editDatabase(client: QueryClient, pageId: string, change: (db: DatabaseRecord) => DatabaseRecord) {
  client.setQueryData<DatabaseRecord>(queryKeys.database(pageId), (db) => (db ? change(db) : db));
}

function editRows(client: QueryClient, databaseId: string, change: (rows: RowRecord[]) => RowRecord[]) {
  client.setQueryData<RowRecord[]>(queryKeys.databaseRows(databaseId), (rows) => (rows ? change(rows) : rows));
}

const replaceById = <T extends { id: string }>(list: T[], item: T) => list.map((x) => (x.id === item.id ? item : x));

export function useDatabaseEditor(database: DatabaseRecord | undefined, pageId: string): DatabaseEditor | null {
  const client = useQueryClient();
  const { t } = useTranslation("common");
  const databaseId = database?.id;

  return useMemo(() => {
    if (!databaseId) return null;
    const serial = serialRunner();
    const failed = (error: unknown) => {
      toast.error(userError(t, error, "[DatabaseView]"));
      void client.invalidateQueries({ queryKey: queryKeys.database(pageId) });
      void client.invalidateQueries({ queryKey: queryKeys.databaseRows(databaseId) });
    };
    const attempt = async <T>(work: () => Promise<T>): Promise<T | null> => {
      try {
        return await work();
      } catch (error) {
        failed(error);
        return null;
      }
    };
    /** Sends a row change after the row's earlier ones; the answer is shown unless a later change follows. */
    const writeRow = (row: RowRecord, send: () => Promise<RowRecord>) =>
      attempt(() =>
        serial.run(`row:${row.id}`, send).then((answer) => {
          if (!serial.busy(`row:${row.id}`) && answer && typeof answer === "object")
            editRows(client, databaseId, (rows) => replaceById(rows, answer));
        }),
      ).then(() => undefined);
    const editProperty = (id: string, change: (p: PropertyRecord) => PropertyRecord) =>
      editDatabase(client, pageId, (db) => ({
        ...db,
        properties: db.properties.map((p) => (p.id === id ? change(p) : p)),
      }));
    const editView = (id: string, change: (v: ViewRecord) => ViewRecord) =>
      editDatabase(client, pageId, (db) => ({ ...db, views: db.views.map((v) => (v.id === id ? change(v) : v)) }));

    const showCell = (row: RowRecord, propertyId: string, value: CellValue) =>
      editRows(client, databaseId, (rows) =>
        rows.map((r) => (r.id === row.id ? { ...r, cells: { ...r.cells, [propertyId]: value } } : r)),
      );
    const updateProperty = async (property: PropertyRecord, patch: PropertyPatch) => {
      editProperty(property.id, (p) => ({ ...p, ...patch }));
      const answer = await attempt(() =>
        serial.run(`property:${property.id}`, () => apiClient.updateProperty(databaseId, property.id, patch)),
      );
      if (answer && !serial.busy(`property:${property.id}`)) editProperty(property.id, () => answer);
      return answer !== null;
    };

    return {
      setCell(row, propertyId, value) {
        showCell(row, propertyId, value);
        return writeRow(row, () => apiClient.updateRow(databaseId, row.id, { [propertyId]: value }));
      },
      async setCellWithNewOptions(row, property, value, created) {
        // The column as shown now (it may hold options made a moment ago that the given copy lacks).
        const current =
          client
            .getQueryData<DatabaseRecord>(queryKeys.database(pageId))
            ?.properties.find((p) => p.id === property.id) ?? property;
        const options = selectOptions(current.config);
        const base =
          current.config && typeof current.config === "object" && !Array.isArray(current.config) ? current.config : {};
        const config = {
          ...base,
          options: [...options, ...created.filter((c) => !options.some((o) => o.id === c.id))],
        };
        showCell(row, property.id, value);
        if (!(await updateProperty(current, { config }))) return;
        await writeRow(row, () => apiClient.updateRow(databaseId, row.id, { [property.id]: value }));
      },
      moveRow(row, position) {
        editRows(client, databaseId, (rows) => rows.map((r) => (r.id === row.id ? { ...r, position } : r)));
        return writeRow(row, () => apiClient.updateRow(databaseId, row.id, {}, position));
      },
      async addRow(cells = {}) {
        const row = await attempt(() => apiClient.createRow(databaseId, cells));
        if (row) editRows(client, databaseId, (rows) => [...rows.filter((r) => r.id !== row.id), row]);
        return row;
      },
      async deleteRow(row) {
        editRows(client, databaseId, (rows) => rows.filter((r) => r.id !== row.id));
        await attempt(() => serial.run(`row:${row.id}`, () => apiClient.deleteRow(databaseId, row.id)));
      },
      async addProperty(name, type) {
        const property = await attempt(() => apiClient.createProperty(databaseId, { name, type, config: {} }));
        if (property)
          editDatabase(client, pageId, (db) => ({
            ...db,
            properties: [...db.properties.filter((p) => p.id !== property.id), property],
          }));
        return property;
      },
      updateProperty,
      async deleteProperty(property) {
        editDatabase(client, pageId, (db) => ({
          ...db,
          properties: db.properties.filter((p) => p.id !== property.id),
        }));
        await attempt(() =>
          serial.run(`property:${property.id}`, () => apiClient.deleteProperty(databaseId, property.id)),
        );
      },
      async addView(name) {
        const config: ViewConfig = { filters: [], sorts: [] };
        const view = await attempt(() => apiClient.createView(databaseId, { name, type: "table", config }));
        if (view)
          editDatabase(client, pageId, (db) => ({ ...db, views: [...db.views.filter((v) => v.id !== view.id), view] }));
        return view;
      },
      async updateView(view, patch) {
        const sent: ViewPatch = {};
        if (patch.name !== undefined) sent.name = patch.name;
        if (patch.config !== undefined) sent.config = patch.config;
        editView(view.id, (v) => ({ ...v, ...sent }));
        const answer = await attempt(() =>
          serial.run(`view:${view.id}`, () => apiClient.updateView(databaseId, view.id, sent)),
        );
        if (answer && !serial.busy(`view:${view.id}`)) editView(view.id, () => answer);
      },
      async deleteView(view) {
        editDatabase(client, pageId, (db) => ({ ...db, views: db.views.filter((v) => v.id !== view.id) }));
        await attempt(() => serial.run(`view:${view.id}`, () => apiClient.deleteView(databaseId, view.id)));
      },
    };
  }, [client, databaseId, pageId, t]);
}
