// The table of a database view: the properties as columns, the view's rows as rows. The table is a grid
// for the keyboard: the arrows and Tab move between cells, Enter or F2 edits (a typed character starts an
// edit with it), Space toggles a checkbox, Delete clears a cell, and Alt+Up/Down moves the row. Left of
// the first column each row has its actions button (move up or down, delete), reached with ArrowLeft.
// A select or multi-select cell opens the list of its column's options, where a typed name that no
// option has yet makes a new one.
// Rows are reordered with that menu, Alt+arrows or by dragging the button, unless the view sorts them.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { GripVertical } from "lucide-react";
import type { DatabaseRecord, RowRecord } from "../../lib/api/types";
import { AddColumn, ColumnHeader } from "./ColumnMenus";
import { hasOptions, positionBeside, propertyTypeOf, readCell, sameCellValue } from "./model";
import { ConfirmDelete, MenuButton } from "./Popover";
import { CellDisplay, CellEditor, type CellMove, type EditResult } from "./TableCell";
import type { DatabaseEditor } from "./useDatabaseEditor";

interface TableProps {
  database: DatabaseRecord;
  /** The rows the view shows, in its order. */
  rows: RowRecord[];
  /** Every row of the database in position order (the order rows are moved in). */
  ordered: RowRecord[];
  /** The view sorts its rows, so they cannot be moved by hand. */
  sorted: boolean;
  editor: DatabaseEditor;
  emptyText: string;
  /** A row just added: its first cell is taken into editing (a checkbox cell gets the focus). */
  focusRowId: string | null;
  /** What was typed while that row was on its way; its first cell's editor starts with it. */
  takeTyped(): string | null;
}

interface Spot {
  rowId: string;
  propertyId: string;
}

interface Editing extends Spot {
  initialText: string | null;
  /** The first cell of a row just added: its editor takes what was typed while the row was on its way. */
  newRow?: boolean;
}

const spotKey = (s: Spot) => `${s.rowId}/${s.propertyId}`;

export function DatabaseTable({
  database,
  rows,
  ordered,
  sorted,
  editor,
  emptyText,
  focusRowId,
  takeTyped,
}: TableProps) {
  const { t } = useTranslation("database");
  const properties = database.properties;
  const grid = useRef<HTMLTableElement>(null);
  const [active, setActive] = useState<Spot | null>(null);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [dragged, setDragged] = useState<string | null>(null);
  const wantFocus = useRef(false);

  // The active cell, when it still exists; else the first one.
  const rowIndex = active ? rows.findIndex((r) => r.id === active.rowId) : -1;
  const colIndex = active ? properties.findIndex((p) => p.id === active.propertyId) : -1;
  const current: Spot | null =
    rowIndex >= 0 && colIndex >= 0
      ? active
      : rows.length > 0 && properties.length > 0
        ? { rowId: rows[0].id, propertyId: properties[0].id }
        : null;

  useEffect(() => {
    if (!wantFocus.current || !current || editing) return;
    wantFocus.current = false;
    grid.current?.querySelector<HTMLElement>(`[data-spot="${CSS.escape(spotKey(current))}"]`)?.focus();
  });

  // A new row opens its first cell for editing once, as soon as it is shown.
  const opened = useRef<string | null>(null);
  const firstProperty = properties[0]?.id;
  const firstIsCheckbox = properties[0] ? propertyTypeOf(properties[0]) === "checkbox" : false;
  const newRowShown = focusRowId !== null && rows.some((r) => r.id === focusRowId);
  useEffect(() => {
    if (!focusRowId || !firstProperty || !newRowShown || opened.current === focusRowId) return;
    opened.current = focusRowId;
    const spot = { rowId: focusRowId, propertyId: firstProperty };
    setActive(spot);
    if (firstIsCheckbox) {
      takeTyped();
      wantFocus.current = true;
    } else setEditing({ ...spot, initialText: null, newRow: true });
  }, [focusRowId, firstProperty, newRowShown, firstIsCheckbox, takeTyped]);

  const focusSpot = (spot: Spot) => {
    setActive(spot);
    wantFocus.current = true;
  };

  /** The spot `dr` rows and `dc` columns away, reading Tab order across the ends of rows. */
  const spotFrom = (spot: Spot, dr: number, dc: number, wrap: boolean): Spot | null => {
    let r = rows.findIndex((x) => x.id === spot.rowId) + dr;
    let c = properties.findIndex((x) => x.id === spot.propertyId) + dc;
    if (wrap) {
      if (c >= properties.length) [r, c] = [r + 1, 0];
      if (c < 0) [r, c] = [r - 1, properties.length - 1];
    }
    if (r < 0 || r >= rows.length || c < 0 || c >= properties.length) return null;
    return { rowId: rows[r].id, propertyId: properties[c].id };
  };

  const focusHandle = (rowId: string) =>
    grid.current?.querySelector<HTMLElement>(`[data-handle="${CSS.escape(rowId)}"]`)?.focus();

  /** The actions button is the grid's first column: arrows leave it, Enter and Space open its menu. */
  const onHandleKey = (event: KeyboardEvent<HTMLButtonElement>, row: RowRecord) => {
    const index = rows.findIndex((r) => r.id === row.id);
    if (event.altKey && (event.key === "ArrowUp" || event.key === "ArrowDown"))
      moveRow(row, event.key === "ArrowUp" ? -1 : 1);
    else if (event.key === "ArrowRight" && properties.length > 0)
      focusSpot({ rowId: row.id, propertyId: properties[0].id });
    else if (event.key === "ArrowUp" && rows[index - 1]) focusHandle(rows[index - 1].id);
    else if (event.key === "ArrowDown" && rows[index + 1]) focusHandle(rows[index + 1].id);
    else return;
    event.preventDefault();
  };

  const moveRow = (row: RowRecord, direction: -1 | 1) => {
    if (sorted) return;
    const index = rows.findIndex((r) => r.id === row.id);
    const target = rows[index + direction];
    if (!target) return;
    const position = positionBeside(ordered, row.id, target.id, direction < 0 ? "before" : "after");
    if (position !== null) void editor.moveRow(row, position);
  };

  const finishEdit = (row: RowRecord, spot: Spot, result: EditResult) => {
    setEditing(null);
    const property = properties.find((p) => p.id === spot.propertyId);
    if (result.kind === "commit" && property) {
      if (result.created?.length) void editor.setCellWithNewOptions(row, property, result.value, result.created);
      else if (!sameCellValue(result.value, readCell(property, row.cells?.[spot.propertyId])))
        void editor.setCell(row, spot.propertyId, result.value);
    }
    const move: CellMove = result.move;
    if (move === null) return;
    const next = move === "stay" ? spot : spotFrom(spot, 0, move === "next" ? 1 : -1, true);
    focusSpot(next ?? spot);
  };

  const onCellKey = (event: KeyboardEvent, row: RowRecord, spot: Spot) => {
    const property = properties.find((p) => p.id === spot.propertyId)!;
    const type = propertyTypeOf(property);
    const raw = row.cells?.[spot.propertyId];
    const go = (dr: number, dc: number, wrap = false) => {
      const next = spotFrom(spot, dr, dc, wrap);
      if (!next) return false;
      event.preventDefault();
      focusSpot(next);
      return true;
    };
    if (event.altKey && (event.key === "ArrowUp" || event.key === "ArrowDown")) {
      event.preventDefault();
      moveRow(row, event.key === "ArrowUp" ? -1 : 1);
      focusSpot(spot);
      return;
    }
    switch (event.key) {
      case "ArrowUp":
        go(-1, 0);
        return;
      case "ArrowDown":
        go(1, 0);
        return;
      case "ArrowLeft":
        // From the first column the arrow reaches the row's actions button.
        if (!go(0, -1)) {
          event.preventDefault();
          focusHandle(row.id);
        }
        return;
      case "ArrowRight":
        go(0, 1);
        return;
      case "Tab":
        // Inside the grid Tab walks the cells; from the last (or first) one it leaves the grid.
        go(0, event.shiftKey ? -1 : 1, true);
        return;
      case "Enter":
      case "F2":
        event.preventDefault();
        if (type === "checkbox") void editor.setCell(row, property.id, readCell(property, raw) !== true);
        else setEditing({ ...spot, initialText: null });
        return;
      case " ":
        if (type !== "checkbox") break;
        event.preventDefault();
        void editor.setCell(row, property.id, readCell(property, raw) !== true);
        return;
      case "Delete":
      case "Backspace": {
        event.preventDefault();
        const cleared = type === "checkbox" ? false : null;
        if (readCell(property, raw) !== cleared) void editor.setCell(row, property.id, cleared);
        return;
      }
      default:
        break;
    }
    const printable = event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
    if (printable && (type === "text" || type === "number" || type === "url" || hasOptions(type))) {
      event.preventDefault();
      setEditing({ ...spot, initialText: event.key });
    }
  };

  const dropOn = (target: RowRecord, event: React.DragEvent<HTMLTableRowElement>) => {
    event.preventDefault();
    const id = dragged;
    setDragged(null);
    const row = rows.find((r) => r.id === id);
    if (!row || row.id === target.id || sorted) return;
    const box = event.currentTarget.getBoundingClientRect();
    const side = event.clientY < box.top + box.height / 2 ? "before" : "after";
    const position = positionBeside(ordered, row.id, target.id, side);
    if (position !== null) void editor.moveRow(row, position);
  };

  return (
    <div className="db-table-wrap">
      <table
        ref={grid}
        role="grid"
        className="db-table"
        aria-label={t("table", { title: database.title || t("untitled") })}
        aria-rowcount={rows.length + 1}
      >
        <thead>
          <tr>
            <th className="db-handle-col" />
            {properties.map((property) => (
              <th key={property.id} scope="col" className={`db-col db-col-${propertyTypeOf(property)}`}>
                <ColumnHeader
                  property={property}
                  rows={ordered}
                  onUpdate={(patch) => void editor.updateProperty(property, patch)}
                  onDelete={() => void editor.deleteProperty(property)}
                />
              </th>
            ))}
            <th className="db-add-col">
              <AddColumn
                names={properties.map((p) => p.name)}
                onAdd={(name, type) => void editor.addProperty(name, type)}
              />
            </th>
            <th className="db-filler" aria-hidden="true" />
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 && (
            <tr>
              <td className="db-empty" colSpan={properties.length + 3}>
                {emptyText}
              </td>
            </tr>
          )}
          {rows.map((row, r) => (
            <tr
              key={row.id}
              className={dragged === row.id ? "dragging" : undefined}
              onDragOver={(e) => {
                if (dragged && !sorted) e.preventDefault();
              }}
              onDrop={(e) => dropOn(row, e)}
            >
              <td className="db-handle">
                <RowMenu
                  rowId={row.id}
                  index={r + 1}
                  first={r === 0}
                  last={r === rows.length - 1}
                  sorted={sorted}
                  onMove={(direction) => moveRow(row, direction)}
                  onDelete={() => void editor.deleteRow(row)}
                  onDragStart={() => setDragged(row.id)}
                  onDragEnd={() => setDragged(null)}
                  onKeyDown={(e) => onHandleKey(e, row)}
                />
              </td>
              {properties.map((property) => {
                const spot = { rowId: row.id, propertyId: property.id };
                const isEditing = editing !== null && spotKey(editing) === spotKey(spot);
                const isCurrent = current !== null && spotKey(current) === spotKey(spot);
                const type = propertyTypeOf(property);
                const label = t("cell.label", { column: property.name || t("untitled"), row: r + 1 });
                return (
                  <td
                    key={property.id}
                    role="gridcell"
                    data-spot={spotKey(spot)}
                    className={`db-cell db-cell-${type}${isEditing ? " editing" : ""}`}
                    tabIndex={isEditing ? -1 : isCurrent ? 0 : -1}
                    aria-readonly={false}
                    aria-checked={
                      type === "checkbox" ? readCell(property, row.cells?.[property.id]) === true : undefined
                    }
                    onFocus={() => {
                      if (!isCurrent) setActive(spot);
                    }}
                    onClick={() => {
                      if (isEditing) return;
                      setActive(spot);
                      if (type === "checkbox") {
                        void editor.setCell(row, property.id, readCell(property, row.cells?.[property.id]) !== true);
                        focusSpot(spot);
                      } else setEditing({ ...spot, initialText: null });
                    }}
                    onKeyDown={(e) => {
                      if (!isEditing) onCellKey(e, row, spot);
                    }}
                  >
                    {isEditing ? (
                      <CellEditor
                        property={property}
                        raw={row.cells?.[property.id]}
                        initialText={editing.initialText}
                        takeTyped={editing.newRow ? takeTyped : undefined}
                        label={label}
                        onDone={(result) => finishEdit(row, spot, result)}
                      />
                    ) : (
                      <CellDisplay property={property} raw={row.cells?.[property.id]} />
                    )}
                  </td>
                );
              })}
              <td className="db-filler" colSpan={2} aria-hidden="true" />
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

interface RowMenuProps {
  rowId: string;
  index: number;
  first: boolean;
  last: boolean;
  sorted: boolean;
  onMove(direction: -1 | 1): void;
  onDelete(): void;
  onDragStart(): void;
  onDragEnd(): void;
  onKeyDown(event: KeyboardEvent<HTMLButtonElement>): void;
}

function RowMenu({
  rowId,
  index,
  first,
  last,
  sorted,
  onMove,
  onDelete,
  onDragStart,
  onDragEnd,
  onKeyDown,
}: RowMenuProps) {
  const { t } = useTranslation("database");
  const label = t("rows.actions", { index });
  return (
    <MenuButton
      className="db-icon-button db-row-handle"
      aria-label={label}
      title={label}
      menuLabel={label}
      data-handle={rowId}
      tabIndex={-1}
      draggable={!sorted}
      onDragStart={(e) => {
        e.dataTransfer.effectAllowed = "move";
        e.dataTransfer.setData("text/plain", String(index));
        onDragStart();
      }}
      onDragEnd={onDragEnd}
      onKeyDown={onKeyDown}
      face={<GripVertical size={14} aria-hidden="true" />}
    >
      {(close) => (
        <>
          {sorted && <p className="muted db-note">{t("rows.sortedHint")}</p>}
          <button type="button" className="db-menu-item" disabled={sorted || first} onClick={() => onMove(-1)}>
            {t("rows.moveUp")}
          </button>
          <button type="button" className="db-menu-item" disabled={sorted || last} onClick={() => onMove(1)}>
            {t("rows.moveDown")}
          </button>
          <ConfirmDelete
            label={t("rows.delete")}
            question={t("rows.deleteConfirm")}
            onDelete={() => {
              close();
              onDelete();
            }}
          />
        </>
      )}
    </MenuButton>
  );
}
