// The page tree of a workspace: pages nested by their parent and ordered by position, the rows the
// sidebar shows for the pages the user expanded, the keyboard moves within those rows, and the parent
// chain and move targets of a page. Pure functions over page summaries, so the sidebar, the page screen
// and the tests share one reading of the list.
import type { PagePatch } from "./api/types";

/** What the tree reads of a page (a page summary or a full page record). */
export interface TreePage {
  id: string;
  parent_id: string | null;
  title: string;
  icon: string;
  position: number;
  page_type: string;
}

export interface TreeNode<P extends TreePage = TreePage> {
  page: P;
  children: TreeNode<P>[];
}

/** One visible row of the tree. */
export interface TreeRow<P extends TreePage = TreePage> {
  page: P;
  depth: number;
  parentId: string | null;
  hasChildren: boolean;
  expanded: boolean;
  /** 1-based place among its siblings, and the number of siblings (for assistive technology). */
  posInSet: number;
  setSize: number;
}

function byPosition(a: TreePage, b: TreePage): number {
  const pa = Number.isFinite(a.position) ? a.position : 0;
  const pb = Number.isFinite(b.position) ? b.position : 0;
  if (pa !== pb) return pa - pb;
  const ta = a.title.toLocaleLowerCase();
  const tb = b.title.toLocaleLowerCase();
  if (ta !== tb) return ta < tb ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/**
 * The parent a page is shown under: its parent_id when that page is in the list and does not lead back
 * to the page itself; otherwise null (top level). A page whose parent is missing (deleted, or not synced
 * yet) stays reachable at the top level instead of vanishing, and a loop in the data cannot hide pages.
 */
function effectiveParents<P extends TreePage>(pages: P[]): Map<string, string | null> {
  const byId = new Map(pages.map((p) => [p.id, p]));
  const parent = new Map<string, string | null>();
  for (const page of pages) {
    const declared = page.parent_id && page.parent_id !== page.id && byId.has(page.parent_id) ? page.parent_id : null;
    parent.set(page.id, declared);
  }
  // Break loops: walk up from each page; a walk that meets a page twice lifts the page where it started
  // to the top level.
  for (const page of pages) {
    const seen = new Set<string>([page.id]);
    let at = parent.get(page.id) ?? null;
    while (at !== null) {
      if (seen.has(at)) {
        parent.set(page.id, null);
        break;
      }
      seen.add(at);
      at = parent.get(at) ?? null;
    }
  }
  return parent;
}

export function buildPageTree<P extends TreePage>(pages: P[]): TreeNode<P>[] {
  const parents = effectiveParents(pages);
  const nodes = new Map<string, TreeNode<P>>();
  for (const page of pages) if (!nodes.has(page.id)) nodes.set(page.id, { page, children: [] });
  const roots: TreeNode<P>[] = [];
  for (const node of nodes.values()) {
    const parentId = parents.get(node.page.id) ?? null;
    if (parentId === null) roots.push(node);
    else nodes.get(parentId)!.children.push(node);
  }
  const sort = (list: TreeNode<P>[]) => {
    list.sort((a, b) => byPosition(a.page, b.page));
    for (const node of list) sort(node.children);
  };
  sort(roots);
  return roots;
}

/** The rows shown: every top-level page, and the children of every expanded page, depth first. */
export function visibleRows<P extends TreePage>(
  tree: TreeNode<P>[],
  isExpanded: (id: string) => boolean,
): TreeRow<P>[] {
  const rows: TreeRow<P>[] = [];
  const walk = (list: TreeNode<P>[], depth: number, parentId: string | null) => {
    list.forEach((node, index) => {
      const hasChildren = node.children.length > 0;
      const expanded = hasChildren && isExpanded(node.page.id);
      rows.push({
        page: node.page,
        depth,
        parentId,
        hasChildren,
        expanded,
        posInSet: index + 1,
        setSize: list.length,
      });
      if (expanded) walk(node.children, depth + 1, node.page.id);
    });
  };
  walk(tree, 0, null);
  return rows;
}

export type TreeKeyAction =
  | { type: "focus"; id: string }
  | { type: "expand"; id: string }
  | { type: "collapse"; id: string }
  | { type: "open"; id: string }
  | { type: "rename"; id: string }
  | { type: "delete"; id: string }
  | { type: "menu"; id: string };

/**
 * What a key does on the focused row: arrows move between visible rows (right opens a closed branch or
 * steps into an open one, left closes an open branch or steps out to the parent), Home and End jump,
 * Enter opens, F2 renames, Delete deletes, the context-menu key or Shift+F10 opens the row's menu.
 */
export function treeKeyAction(
  rows: TreeRow[],
  currentId: string | null,
  key: string,
  shiftKey = false,
): TreeKeyAction | null {
  if (rows.length === 0) return null;
  const index = rows.findIndex((r) => r.page.id === currentId);
  if (index < 0) {
    return ["ArrowDown", "ArrowUp", "Home", "End"].includes(key)
      ? { type: "focus", id: (key === "ArrowUp" || key === "End" ? rows[rows.length - 1] : rows[0]).page.id }
      : null;
  }
  const row = rows[index];
  const id = row.page.id;
  switch (key) {
    case "ArrowDown":
      return index + 1 < rows.length ? { type: "focus", id: rows[index + 1].page.id } : null;
    case "ArrowUp":
      return index > 0 ? { type: "focus", id: rows[index - 1].page.id } : null;
    case "Home":
      return { type: "focus", id: rows[0].page.id };
    case "End":
      return { type: "focus", id: rows[rows.length - 1].page.id };
    case "ArrowRight":
      if (!row.hasChildren) return null;
      return row.expanded ? { type: "focus", id: rows[index + 1].page.id } : { type: "expand", id };
    case "ArrowLeft":
      if (row.expanded) return { type: "collapse", id };
      return row.parentId ? { type: "focus", id: row.parentId } : null;
    case "Enter":
      return { type: "open", id };
    case "F2":
      return { type: "rename", id };
    case "Delete":
      return { type: "delete", id };
    case "ContextMenu":
      return { type: "menu", id };
    case "F10":
      return shiftKey ? { type: "menu", id } : null;
    default:
      return null;
  }
}

/** The chain of parents of a page, from the top level down to its direct parent (the page excluded). */
export function ancestorsOf<P extends TreePage>(pages: P[], id: string): P[] {
  const parents = effectiveParents(pages);
  const byId = new Map(pages.map((p) => [p.id, p]));
  const chain: P[] = [];
  let at = parents.get(id) ?? null;
  while (at !== null) {
    const page = byId.get(at);
    if (!page) break;
    chain.unshift(page);
    at = parents.get(at) ?? null;
  }
  return chain;
}

/** The ids of every page below `id` (children, their children, ...). */
export function descendantIds(pages: TreePage[], id: string): Set<string> {
  const parents = effectiveParents(pages);
  const children = new Map<string, string[]>();
  for (const [child, parent] of parents) {
    if (parent === null) continue;
    children.set(parent, [...(children.get(parent) ?? []), child]);
  }
  const out = new Set<string>();
  const stack = [...(children.get(id) ?? [])];
  while (stack.length) {
    const next = stack.pop()!;
    if (out.has(next)) continue;
    out.add(next);
    stack.push(...(children.get(next) ?? []));
  }
  return out;
}

/** The pages `id` may move under: every page but itself and those below it, in tree order. */
export function moveTargets<P extends TreePage>(pages: P[], id: string): Array<{ page: P; depth: number }> {
  const excluded = descendantIds(pages, id);
  excluded.add(id);
  const out: Array<{ page: P; depth: number }> = [];
  const walk = (list: TreeNode<P>[], depth: number) => {
    for (const node of list) {
      if (excluded.has(node.page.id)) continue;
      out.push({ page: node.page, depth });
      walk(node.children, depth + 1);
    }
  };
  walk(buildPageTree(pages), 0);
  return out;
}

/**
 * The change that moves `page` under `parentId`, or to the top level when `parentId` is null, as the
 * last of its new siblings. The top level is asked for with clear_parent (a null parent_id in a patch
 * means "no change"). Null when the move changes nothing or would put the page below itself.
 */
export function movePatch(pages: TreePage[], pageId: string, parentId: string | null): PagePatch | null {
  const page = pages.find((p) => p.id === pageId);
  if (!page) return null;
  const current = effectiveParents(pages).get(pageId) ?? null;
  if (current === parentId) return null;
  if (parentId !== null && (parentId === pageId || descendantIds(pages, pageId).has(parentId))) return null;
  const parents = effectiveParents(pages);
  const siblings = pages.filter((p) => p.id !== pageId && (parents.get(p.id) ?? null) === parentId);
  const position = siblings.reduce((max, p) => Math.max(max, Number.isFinite(p.position) ? p.position : 0), 0) + 1;
  return parentId === null ? { clear_parent: true, position } : { parent_id: parentId, position };
}
