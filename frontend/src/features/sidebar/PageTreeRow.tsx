// One row of the sidebar's page tree: its toggle, icon and title (or the rename field), the buttons that
// open its menu and add a child page, and the drag and drop of the row. The tree hands each row its
// texts and one set of handlers with a stable identity, so a row draws again only when what it shows
// changes. The buttons show only while the row is hovered or holds the focus; in a long tree a row
// makes them only once the pointer or the focus first reaches it, so the rows that scroll into view
// bring no hidden buttons (half of a row's elements) with them.
import { memo, useRef, useState } from "react";
import { ChevronRight, MoreHorizontal, Plus } from "lucide-react";
import type { PageSummaryRecord } from "../../lib/api/types";
import { anchorBelow, type MenuAnchor } from "../../components/Menu";
import { IconButton } from "../../components/IconButton";
import { PageIcon } from "../../components/PageIcon";
import type { TreeRow } from "../../lib/pageTree";

/** What a row does; the row passes its own page. */
export interface RowHandlers {
  open(id: string): void;
  focus(id: string): void;
  toggle(id: string): void;
  menu(id: string, anchor: MenuAnchor): void;
  addChild(id: string): void;
  /** The new title, or null when renaming was cancelled. */
  rename(page: PageSummaryRecord, title: string | null): void;
  dragStart(id: string, event: React.DragEvent): void;
  dragEnd(): void;
  dragOver(id: string, event: React.DragEvent): void;
  dragLeave(id: string): void;
  drop(id: string, event: React.DragEvent): void;
}

export interface RowLabels {
  rename: string;
  pageActions: string;
  addChild: string;
}

interface TreeItemProps {
  row: TreeRow<PageSummaryRecord>;
  /** The space above the row in a tree drawn in part (rows not drawn above it); none when all are. */
  space: number | undefined;
  /** The buttons wait for the pointer or the focus to reach the row (a tree drawn in part). */
  lazyActions: boolean;
  title: string;
  active: boolean;
  tabbable: boolean;
  renaming: boolean;
  dropTarget: boolean;
  dragging: boolean;
  labels: RowLabels;
  on: RowHandlers;
}

/** Same members, each the same value (a page record compares by identity: unchanged pages keep theirs). */
function shallowEqual<T extends object>(a: T, b: T): boolean {
  const keys = Object.keys(a) as (keyof T)[];
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

// Rows are rebuilt for every list or expansion change; a row that shows the same page the same way is
// not drawn again.
export const TreeItem = memo(
  TreeItemRow,
  ({ row, ...rest }, { row: next, ...nextRest }) => shallowEqual(row, next) && shallowEqual(rest, nextRest),
);

function TreeItemRow({
  row,
  space,
  lazyActions,
  title,
  active,
  tabbable,
  renaming,
  dropTarget,
  dragging,
  labels,
  on,
}: TreeItemProps) {
  const { page, depth, hasChildren, expanded } = row;
  // Set by the first pointer or focus on the row, before the style sheet shows the buttons for it.
  const [reached, setReached] = useState(false);
  const reach = () => lazyActions && !reached && setReached(true);
  return (
    <div
      role="treeitem"
      aria-label={title}
      aria-level={depth + 1}
      aria-posinset={row.posInSet}
      aria-setsize={row.setSize}
      aria-expanded={hasChildren ? expanded : undefined}
      aria-selected={active}
      aria-current={active ? "page" : undefined}
      tabIndex={tabbable ? 0 : -1}
      data-page-id={page.id}
      className={`tree-row${active ? " active" : ""}${dropTarget ? " drop-target" : ""}${dragging ? " dragging" : ""}`}
      style={space === undefined ? { paddingLeft: 4 + depth * 14 } : { paddingLeft: 4 + depth * 14, marginTop: space }}
      draggable={!renaming}
      onClick={() => !renaming && on.open(page.id)}
      onFocus={(event) => {
        reach();
        if (event.target === event.currentTarget) on.focus(page.id);
      }}
      onPointerEnter={reach}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
        on.menu(page.id, { x: event.clientX, y: event.clientY });
      }}
      onDragStart={(event) => on.dragStart(page.id, event)}
      onDragEnd={on.dragEnd}
      onDragOver={(event) => on.dragOver(page.id, event)}
      onDragLeave={() => on.dragLeave(page.id)}
      onDrop={(event) => on.drop(page.id, event)}
    >
      <span
        className={`tree-toggle${hasChildren ? "" : " empty"}${expanded ? " open" : ""}`}
        aria-hidden="true"
        onClick={(event) => {
          event.stopPropagation();
          if (hasChildren) on.toggle(page.id);
        }}
      >
        {hasChildren && <ChevronRight size={13} />}
      </span>
      <PageIcon page={page} size={15} />
      {renaming ? (
        <RenameInput initial={page.title} label={labels.rename} onDone={(title) => on.rename(page, title)} />
      ) : (
        <span className={`tree-title${page.title ? "" : " untitled"}`}>{title}</span>
      )}
      {!renaming && (reached || !lazyActions) && (
        <span className="tree-actions">
          <IconButton
            small
            label={labels.pageActions}
            tabIndex={-1}
            onClick={(event) => {
              event.stopPropagation();
              on.menu(page.id, anchorBelow(event.currentTarget));
            }}
          >
            <MoreHorizontal size={14} />
          </IconButton>
          <IconButton
            small
            label={labels.addChild}
            tabIndex={-1}
            onClick={(event) => {
              event.stopPropagation();
              on.addChild(page.id);
            }}
          >
            <Plus size={14} />
          </IconButton>
        </span>
      )}
    </div>
  );
}

/** The title field of a row being renamed: Enter or leaving the field keeps the text, Escape cancels. */
function RenameInput({
  initial,
  label,
  onDone,
}: {
  initial: string;
  label: string;
  onDone(title: string | null): void;
}) {
  const [value, setValue] = useState(initial);
  const done = useRef(false);
  const finish = (title: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(title);
  };
  return (
    <input
      className="tree-rename"
      aria-label={label}
      value={value}
      autoFocus
      onFocus={(event) => event.currentTarget.select()}
      onChange={(event) => setValue(event.target.value)}
      onClick={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === "Enter") finish(value.trim());
        if (event.key === "Escape") finish(null);
      }}
      onBlur={() => finish(value.trim())}
    />
  );
}
