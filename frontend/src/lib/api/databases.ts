// Databases, their properties (columns), rows and views.
import { type Transport } from "./transport";
import type { PropertyRecord, ViewRecord, DatabaseRecord, RowRecord, PropertyPatch, ViewPatch } from "./types";

export interface RowQueryOptions {
  filters?: unknown[];
  sorts?: unknown[];
  filterOp?: "and" | "or";
}

/** The query string of a row listing: filters, sorts and the filter operator, when set. */
export function rowQuery(options: RowQueryOptions = {}): string {
  const params = new URLSearchParams();
  if (options.filters && options.filters.length > 0) params.set("filters", JSON.stringify(options.filters));
  if (options.sorts && options.sorts.length > 0) params.set("sorts", JSON.stringify(options.sorts));
  if (options.filterOp === "or") params.set("filter_op", "or");
  const text = params.toString();
  return text ? `?${text}` : "";
}

/** The database operations. */
export function databaseOperations(t: Transport) {
  return {
    listDatabases(wsId: string): Promise<DatabaseRecord[]> {
      return t.request<DatabaseRecord[]>(`/api/v1/workspaces/${wsId}/databases`);
    },
    createDatabase(wsId: string, title?: string | null, parentId?: string | null): Promise<DatabaseRecord> {
      const body: Record<string, unknown> = { title: title || "Untitled Database" };
      if (parentId) body.parent_id = parentId;
      return t.json<DatabaseRecord>("POST", `/api/v1/workspaces/${wsId}/databases`, body);
    },
    getDatabase(id: string): Promise<DatabaseRecord> {
      return t.request<DatabaseRecord>(`/api/v1/databases/${id}`);
    },
    getDatabaseByPage(pageId: string): Promise<DatabaseRecord> {
      return t.request<DatabaseRecord>(`/api/v1/pages/${pageId}/database`);
    },
    listProperties(id: string) {
      return t.request(`/api/v1/databases/${id}/properties`);
    },
    createProperty(
      id: string,
      body: { name: string; type: string; config?: Record<string, unknown> },
    ): Promise<PropertyRecord> {
      return t.json<PropertyRecord>("POST", `/api/v1/databases/${id}/properties`, body);
    },
    updateProperty(id: string, propertyId: string, patch: PropertyPatch): Promise<PropertyRecord> {
      return t.json<PropertyRecord>("PATCH", `/api/v1/databases/${id}/properties/${propertyId}`, patch);
    },
    deleteProperty(id: string, propertyId: string): Promise<void> {
      return t.json<void>("DELETE", `/api/v1/databases/${id}/properties/${propertyId}`);
    },
    reorderProperties(id: string, ids: string[]) {
      return t.json("POST", `/api/v1/databases/${id}/properties/reorder`, { ordered_ids: ids });
    },
    listRows(id: string, options?: RowQueryOptions): Promise<RowRecord[]> {
      return t.request<RowRecord[]>(`/api/v1/databases/${id}/rows${rowQuery(options)}`);
    },
    createRow(id: string, cells?: Record<string, unknown> | null): Promise<RowRecord> {
      return t.json<RowRecord>("POST", `/api/v1/databases/${id}/rows`, { cells: cells ?? {} });
    },
    updateRow(id: string, rowId: string, cells: Record<string, unknown>, position?: number | null): Promise<RowRecord> {
      const body: Record<string, unknown> = { cells };
      if (position !== undefined && position !== null) body.position = position;
      return t.json<RowRecord>("PATCH", `/api/v1/databases/${id}/rows/${rowId}`, body);
    },
    deleteRow(id: string, rowId: string): Promise<void> {
      return t.json<void>("DELETE", `/api/v1/databases/${id}/rows/${rowId}`);
    },
    listViews(id: string) {
      return t.request(`/api/v1/databases/${id}/views`);
    },
    createView(
      id: string,
      body: { name: string; type: string; config?: Record<string, unknown> },
    ): Promise<ViewRecord> {
      return t.json<ViewRecord>("POST", `/api/v1/databases/${id}/views`, body);
    },
    updateView(id: string, viewId: string, patch: ViewPatch): Promise<ViewRecord> {
      return t.json<ViewRecord>("PATCH", `/api/v1/databases/${id}/views/${viewId}`, patch);
    },
    deleteView(id: string, viewId: string): Promise<void> {
      return t.json<void>("DELETE", `/api/v1/databases/${id}/views/${viewId}`);
    },
  };
}
