// The server's version of a page or row whose local change conflicted, as read right after the conflict.
// The cache keeps the local change while it is dirty, so without this the server's version would exist
// only on the server: "Keep server version" chosen while offline (after a restart, say) could not show it
// until the next online read. Kept in local storage per entity, without page bodies (the body is the
// collaborative document's, not part of a conflict); taken when the user keeps it, dropped once the local
// change was sent after all.

const STORAGE_KEY = "tm-conflict-copies";

export type ConflictCopy =
  | { entity_type: "page"; record: Record<string, unknown> }
  | { entity_type: "row"; database_id: string; record: Record<string, unknown> };

const keyOf = (entityType: string, entityId: string) => `${entityType}:${entityId}`;

function readAll(): Record<string, ConflictCopy> {
  try {
    const parsed = JSON.parse(localStorage.getItem(STORAGE_KEY) ?? "{}") as unknown;
    return parsed && typeof parsed === "object" && !Array.isArray(parsed)
      ? (parsed as Record<string, ConflictCopy>)
      : {};
  } catch {
    return {};
  }
}

function writeAll(copies: Record<string, ConflictCopy>): void {
  try {
    if (Object.keys(copies).length === 0) localStorage.removeItem(STORAGE_KEY);
    else localStorage.setItem(STORAGE_KEY, JSON.stringify(copies));
  } catch (error) {
    console.warn("[DesktopApiClient] could not keep the server's version of a conflict", error);
  }
}

/** Remembers the server's page record (without its body) after a conflict on it. */
export function rememberServerPage(page: Record<string, unknown>): void {
  if (typeof page.id !== "string" || !page.id) return;
  const { content: _content, ...record } = page;
  const copies = readAll();
  copies[keyOf("page", page.id)] = { entity_type: "page", record };
  writeAll(copies);
}

/** Remembers the server's row after a conflict on it. */
export function rememberServerRow(databaseId: string, row: Record<string, unknown>): void {
  if (typeof row.id !== "string" || !row.id) return;
  const copies = readAll();
  copies[keyOf("row", row.id)] = { entity_type: "row", database_id: databaseId, record: row };
  writeAll(copies);
}

/** The remembered server version of the entity, or null. */
export function serverCopyOf(entityType: string, entityId: string): ConflictCopy | null {
  return readAll()[keyOf(entityType, entityId)] ?? null;
}

/** Forgets the remembered server version of the entity. */
export function forgetServerCopy(entityType: string, entityId: string): void {
  const copies = readAll();
  const key = keyOf(entityType, entityId);
  if (!(key in copies)) return;
  delete copies[key];
  writeAll(copies);
}
