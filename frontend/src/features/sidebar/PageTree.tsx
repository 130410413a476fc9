// The sidebar's page tree: pages nested by parent and ordered by position, branches opened and closed
// per page (remembered), one row focusable at a time (arrows move, Enter opens, F2 renames, Delete
// deletes, the context-menu key opens the row's menu), renaming in place, the app's own menu on a right
// click, and moves by drag and drop or through the "Move to" dialog. A long tree draws only the rows in
// the sidebar's view (and a few around them), so a workspace of hundreds of pages shows and scrolls
// without stalls; the row that holds the keyboard focus, the one being renamed and the one whose menu is
// open are always drawn.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { defaultRangeExtractor, useVirtualizer } from "@tanstack/react-virtual";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { Database, ExternalLink, FilePlus, FolderInput, Pencil, Star, StarOff, Trash2 } from "lucide-react";
import type { PageSummaryRecord } from "../../lib/api/types";
import { Menu, anchorBelow, type MenuAnchor, type MenuItem } from "../../components/Menu";
import { useStableHandlers } from "../../hooks/useStableHandlers";
import { usePageTreeStore } from "../../stores/pageTreeStore";
import type { PageActions } from "../pages/pageData";
import { MoveDialog } from "../../components/MoveDialog";
import { buildPageTree, descendantIds, treeKeyAction, visibleRows } from "../../lib/pageTree";
import { TreeItem, type RowHandlers, type RowLabels } from "./PageTreeRow";

const DRAG_TYPE = "application/x-tamri-page";
/** Trees of up to this many visible rows draw them all (cheap, and a screen reader's view holds them all). */
const DRAW_ALL_UP_TO = 150;
/** A row's height and the space between rows in a long tree, as the style sheet draws them. */
const ROW_HEIGHT = 30;
const ROW_GAP = 1;

/** The nearest ancestor that scrolls vertically (the sidebar's scrolling part). */
function scrollParentOf(element: HTMLElement | null): HTMLElement | null {
  // The sidebar's scrolling part says so itself; reading styles up the tree would make the engine work
  // out the style of the whole tree just drawn, in the middle of its first display.
  const marked = element?.parentElement?.closest<HTMLElement>("[data-scroll-area]");
  if (marked) return marked;
  for (let node = element?.parentElement ?? null; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll") return node;
  }
  return null;
}

export interface PageTreeProps {
  pages: PageSummaryRecord[];
  favoriteIds: Set<string>;
  activePageId: string | null;
  actions: PageActions;
}

export function PageTree({ pages, favoriteIds, activePageId, actions }: PageTreeProps) {
  const { t } = useTranslation("sidebar");
  const navigate = useNavigate();
  const expanded = usePageTreeStore((s) => s.expanded);
  const setExpanded = usePageTreeStore((s) => s.setExpanded);
  const toggle = usePageTreeStore((s) => s.toggle);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ id: string; anchor: MenuAnchor } | null>(null);
  const [moving, setMoving] = useState<string | null>(null);
  const [dragId, setDragId] = useState<string | null>(null);
  const [dropId, setDropId] = useState<string | null>(null);
  const tree = useRef<HTMLDivElement>(null);

  const rows = useMemo(() => visibleRows(buildPageTree(pages), (id) => expanded[id] === true), [pages, expanded]);
  const indexOf = useMemo(() => new Map(rows.map((row, index) => [row.page.id, index])), [rows]);
  // The row that takes the keyboard focus when the tree is entered with Tab.
  const tabStop = [focusedId, activePageId].find((id) => id && indexOf.has(id)) ?? rows[0]?.page.id ?? null;

  // A long tree is drawn in part: the sidebar's scrolling part tells which rows are in view, counted from
  // where the tree begins in it (the favorites may lie above).
  const virtual = rows.length > DRAW_ALL_UP_TO;
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const [scrollMargin, setScrollMargin] = useState(0);
  useLayoutEffect(() => {
    if (!virtual || !tree.current) return;
    const parent = scrollParentOf(tree.current);
    if (!parent) return;
    // Measured once the engine has laid the sidebar out (an observer reports every observed element once
    // after it starts), not in the middle of drawing it, and again whenever something above the tree
    // (the favorites) or the sidebar changes size. The scrolling part is handed to the list only then:
    // taking it on reads its size, which in the middle of the first display would make the engine lay
    // out everything just drawn (the whole screen) in the same task. Until then the list draws the rows
    // that fit in the window from the top.
    const measure = () => {
      if (!tree.current) return;
      const margin = tree.current.getBoundingClientRect().top - parent.getBoundingClientRect().top + parent.scrollTop;
      setScrollMargin((current) => (Math.abs(margin - current) >= 1 ? margin : current));
      setScroller(parent);
    };
    if (typeof ResizeObserver === "undefined") {
      measure();
      return;
    }
    const observer = new ResizeObserver(measure);
    observer.observe(parent);
    for (const child of parent.children) if (!child.contains(tree.current)) observer.observe(child);
    return () => observer.disconnect();
  }, [virtual]);
  const kept = [tabStop, focusedId, renamingId, menu?.id]
    .map((id) => (id ? indexOf.get(id) : undefined))
    .filter((index): index is number => index !== undefined);
  const virtualizer = useVirtualizer({
    count: rows.length,
    enabled: virtual,
    getScrollElement: () => scroller,
    // Before the scrolling part is known: the sidebar is at most as tall as the window.
    initialRect: { width: 0, height: window.innerHeight },
    estimateSize: () => ROW_HEIGHT,
    gap: ROW_GAP,
    overscan: 12,
    scrollMargin,
    getItemKey: (index) => rows[index]?.page.id ?? index,
    // Rows drawn for a scroll wait for the next frame instead of holding up the scroll itself.
    useFlushSync: false,
    rangeExtractor: (range) => [...new Set([...defaultRangeExtractor(range), ...kept])].sort((a, b) => a - b),
  });
  // Drawn rows lie in the tree's own flow, each after the space its undrawn predecessors would take (a
  // row's gap after a drawn one): rows neither placed one by one nor each a layer of its own, so rows
  // coming and going while the tree scrolls cost the engine little beyond the rows themselves.
  let drawnTo = 0;
  const drawn = virtual
    ? virtualizer.getVirtualItems().map((item) => {
        const space = item.start - scrollMargin - drawnTo;
        drawnTo = item.end - scrollMargin;
        return { row: rows[item.index], space };
      })
    : rows.map((row) => ({ row, space: undefined }));

  const rowElement = (id: string) => tree.current?.querySelector<HTMLElement>(`[data-page-id="${CSS.escape(id)}"]`);
  // A row moved to by keyboard may not be drawn yet (far down a long tree): it is focused once it is.
  const pendingFocus = useRef<string | null>(null);
  const focusRow = (id: string) => {
    setFocusedId(id);
    const element = rowElement(id);
    if (element) element.focus();
    else pendingFocus.current = id;
  };
  useLayoutEffect(() => {
    const id = pendingFocus.current;
    const element = id ? rowElement(id) : null;
    if (!element) return;
    pendingFocus.current = null;
    element.focus();
  });
  // A row focused by keyboard may scroll out of the sidebar's view; keep it in sight.
  useEffect(() => {
    if (!focusedId) return;
    rowElement(focusedId)?.scrollIntoView?.({ block: "nearest" });
  }, [focusedId]);

  const open = (id: string) => navigate(`/app/page/${id}`);
  const titleOf = (page: PageSummaryRecord) => page.title || t("editor:untitled");
  // The rows' texts, looked up once for the tree rather than by each row.
  const labels = useMemo<RowLabels>(
    () => ({ rename: t("renameLabel"), pageActions: t("pageActions"), addChild: t("addChild") }),
    [t],
  );

  const menuItems = (id: string): MenuItem[] => {
    const favorite = favoriteIds.has(id);
    return [
      { id: "open", label: t("menu.open"), icon: <ExternalLink size={14} />, hint: "Enter", onSelect: () => open(id) },
      {
        id: "child",
        label: t("menu.addChild"),
        icon: <FilePlus size={14} />,
        onSelect: () => void actions.createPage(id),
      },
      {
        id: "database",
        label: t("menu.addDatabase"),
        icon: <Database size={14} />,
        onSelect: () => void actions.createDatabase(id),
      },
      {
        id: "rename",
        label: t("menu.rename"),
        icon: <Pencil size={14} />,
        hint: "F2",
        separated: true,
        onSelect: () => setRenamingId(id),
      },
      {
        id: "favorite",
        label: favorite ? t("menu.removeFavorite") : t("menu.addFavorite"),
        icon: favorite ? <StarOff size={14} /> : <Star size={14} />,
        onSelect: () => void actions.setFavorite(id, !favorite),
      },
      { id: "move", label: t("menu.move"), icon: <FolderInput size={14} />, onSelect: () => setMoving(id) },
      {
        id: "delete",
        label: t("menu.delete"),
        icon: <Trash2 size={14} />,
        hint: t("keys.delete"),
        danger: true,
        separated: true,
        onSelect: () => void actions.deletePage(id),
      },
    ];
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (renamingId || event.target instanceof HTMLInputElement) return;
    const action = treeKeyAction(rows, focusedId ?? tabStop, event.key, event.shiftKey);
    if (!action) return;
    event.preventDefault();
    switch (action.type) {
      case "focus":
        return focusRow(action.id);
      case "expand":
        return setExpanded(action.id, true);
      case "collapse":
        return setExpanded(action.id, false);
      case "open":
        return open(action.id);
      case "rename":
        return setRenamingId(action.id);
      case "delete":
        return void actions.deletePage(action.id).then((deleted) => {
          if (deleted) tree.current?.focus();
        });
      case "menu": {
        const row = rowElement(action.id);
        if (row) setMenu({ id: action.id, anchor: anchorBelow(row) });
        return;
      }
    }
  };

  // Drag and drop: a row dropped on another row moves under it; dropped on the "Pages" heading or the
  // empty space below the tree, it moves to the top level (see Sidebar).
  const canDropOn = (targetId: string) => {
    if (!dragId || dragId === targetId) return false;
    return !descendantIds(pages, dragId).has(targetId);
  };

  // What a row does, with one identity for the tree's lifetime: a row renders again only when what it
  // shows changes, not each time the tree does (a workspace may hold hundreds of pages).
  const rowHandlers = useStableHandlers<RowHandlers>({
    open: (id) => {
      setFocusedId(id);
      open(id);
    },
    focus: (id) => setFocusedId(id),
    toggle: (id) => toggle(id),
    menu: (id, anchor) => {
      setFocusedId(id);
      setMenu({ id, anchor });
    },
    addChild: (id) => void actions.createPage(id),
    rename: (page, title) => {
      setRenamingId(null);
      focusRow(page.id);
      if (title !== null && title !== page.title) void actions.renamePage(page.id, title);
    },
    dragStart: (id, event) => {
      event.dataTransfer.setData(DRAG_TYPE, id);
      event.dataTransfer.effectAllowed = "move";
      setDragId(id);
    },
    dragEnd: () => {
      setDragId(null);
      setDropId(null);
    },
    dragOver: (id, event) => {
      if (!canDropOn(id)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
      setDropId(id);
    },
    dragLeave: (id) => setDropId((current) => (current === id ? null : current)),
    drop: (id, event) => {
      event.preventDefault();
      event.stopPropagation();
      const moved = event.dataTransfer.getData(DRAG_TYPE) || dragId;
      setDragId(null);
      setDropId(null);
      if (moved && moved !== id) void actions.movePage(moved, id);
    },
  });

  return (
    <>
      <div
        ref={tree}
        className={`page-tree${virtual ? " drawn-in-part" : ""}`}
        role="tree"
        aria-label={t("pages")}
        onKeyDown={onKeyDown}
        data-testid="page-tree"
        tabIndex={rows.length === 0 ? -1 : undefined}
        style={virtual ? { height: virtualizer.getTotalSize() } : undefined}
      >
        {drawn.map(({ row, space }) => (
          <TreeItem
            key={row.page.id}
            row={row}
            space={space}
            lazyActions={virtual}
            title={titleOf(row.page)}
            active={row.page.id === activePageId}
            tabbable={row.page.id === tabStop}
            renaming={renamingId === row.page.id}
            dropTarget={dropId === row.page.id}
            dragging={dragId === row.page.id}
            labels={labels}
            on={rowHandlers}
          />
        ))}
      </div>
      {menu && (
        <Menu
          label={t("menu.label")}
          items={menuItems(menu.id)}
          anchor={menu.anchor}
          onClose={() => setMenu(null)}
          testId="page-menu"
        />
      )}
      {moving && (
        <MoveDialog
          pages={pages}
          pageId={moving}
          onClose={() => setMoving(null)}
          onMove={(parentId) => {
            setMoving(null);
            void actions.movePage(moving, parentId);
          }}
        />
      )}
    </>
  );
}

export { DRAG_TYPE as PAGE_DRAG_TYPE };
