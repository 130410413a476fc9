// The shapes a database keeps inside its JSON members, and the logic the table screen applies to them.
//
// - A property's `type` is one of PROPERTY_TYPES ("title" is read as "text"); a select or multi-select
//   property keeps its choices in its config as {options: [{id, name, color}]}.
// - A row's `cells` map a property id to its value: text and URL a string, number a number, checkbox a
//   boolean, select the chosen option's id, multi-select a list of option ids, date "YYYY-MM-DD"; null or
//   a missing member is empty.
// - A view's config is {filters: [{property_id, operator, value?}], sorts: [{property_id, direction}],
//   filter_op?: "and" | "or"}; members this screen does not know (such as visible_properties) are kept.
//
// Cells are read leniently: after a column changes its type its old values stay stored as they were, and
// they are shown (and filtered and sorted) as the nearest value of the new type.
import type { PropertyRecord, RowRecord } from "../../lib/api/types";
import { OPTION_COLORS, optionColor, type OptionColor } from "../../lib/optionColors";

export const PROPERTY_TYPES = ["text", "number", "checkbox", "select", "multi_select", "date", "url"] as const;
export type PropertyType = (typeof PROPERTY_TYPES)[number];

export { OPTION_COLORS, type OptionColor };

export interface SelectOption {
  id: string;
  name: string;
  color: OptionColor;
}

export type CellValue = string | number | boolean | string[] | null;

/** The types whose cells choose among the options of the property's config. */
export const hasOptions = (type: PropertyType) => type === "select" || type === "multi_select";

export type FilterOperator =
  | "contains"
  | "not_contains"
  | "equals"
  | "not_equals"
  | "gt"
  | "lt"
  | "gte"
  | "lte"
  | "before"
  | "after"
  | "is_checked"
  | "is_not_checked"
  | "is_empty"
  | "is_not_empty";

export interface ViewFilter {
  property_id: string;
  operator: FilterOperator;
  value?: CellValue;
}

export type SortDirection = "asc" | "desc";

export interface ViewSort {
  property_id: string;
  direction: SortDirection;
}

export interface ViewConfig {
  filters: ViewFilter[];
  sorts: ViewSort[];
  filter_op?: "and" | "or";
  [member: string]: unknown;
}

type Rec = Record<string, unknown>;

const isRecord = (value: unknown): value is Rec => typeof value === "object" && value !== null && !Array.isArray(value);

/** The property's type as this screen handles it; an unknown type is shown as text. */
export function propertyTypeOf(property: Pick<PropertyRecord, "type">): PropertyType {
  if (property.type === "title") return "text";
  return (PROPERTY_TYPES as readonly string[]).includes(property.type) ? (property.type as PropertyType) : "text";
}

/** The options of a select property's config (those that are well formed). */
export function selectOptions(config: unknown): SelectOption[] {
  if (!isRecord(config) || !Array.isArray(config.options)) return [];
  return config.options.flatMap((option): SelectOption[] => {
    if (!isRecord(option) || typeof option.id !== "string" || typeof option.name !== "string") return [];
    return [{ id: option.id, name: option.name, color: optionColor(option.color) }];
  });
}

/** The option a select cell names: by id, or by name for values written as text before a retype. */
export function optionOf(property: Pick<PropertyRecord, "config">, raw: unknown): SelectOption | null {
  if (typeof raw !== "string" || raw === "") return null;
  const options = selectOptions(property.config);
  return options.find((o) => o.id === raw) ?? options.find((o) => o.name === raw) ?? null;
}

/** The options a multi-select cell names, each once, in the cell's order (a single value counts as one). */
export function optionsOfCell(property: Pick<PropertyRecord, "config">, raw: unknown): SelectOption[] {
  const values = Array.isArray(raw) ? raw : [raw];
  const found: SelectOption[] = [];
  for (const value of values) {
    const option = optionOf(property, value);
    if (option && !found.some((o) => o.id === option.id)) found.push(option);
  }
  return found;
}

/** The option named `name` (letter case and outer blanks aside), if the options hold one. */
export function optionNamed(options: SelectOption[], name: string): SelectOption | null {
  const wanted = name.trim().toLocaleLowerCase();
  return wanted === "" ? null : (options.find((o) => o.name.trim().toLocaleLowerCase() === wanted) ?? null);
}

/**
 * A property config with one more option named `name` (trimmed), in the next colour, and that option;
 * the config's other members are kept.
 */
export function configWithOption(
  config: unknown,
  name: string,
  newId: () => string,
): { config: Record<string, unknown>; option: SelectOption } {
  const options = selectOptions(config);
  const option: SelectOption = {
    id: newId(),
    name: name.trim(),
    color: OPTION_COLORS[options.length % OPTION_COLORS.length],
  };
  return { config: { ...(isRecord(config) ? config : {}), options: [...options, option] }, option };
}

const DATE = /^(\d{4}-\d{2}-\d{2})/;

/** Whether `text` is a day of the calendar written YYYY-MM-DD (not 2026-02-30). */
function isCalendarDate(text: string): boolean {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(text)) return false;
  const date = new Date(`${text}T00:00:00Z`);
  return !Number.isNaN(date.getTime()) && date.toISOString().slice(0, 10) === text;
}

/** The cell's value read as the property's type; null when empty or not readable as that type. */
export function readCell(property: Pick<PropertyRecord, "type" | "config">, raw: unknown): CellValue {
  switch (propertyTypeOf(property)) {
    case "number": {
      if (typeof raw === "number") return Number.isFinite(raw) ? raw : null;
      if (typeof raw === "string" && raw.trim() !== "") {
        const n = Number(raw.trim());
        return Number.isFinite(n) ? n : null;
      }
      return null;
    }
    case "checkbox":
      if (typeof raw === "boolean") return raw;
      if (typeof raw === "string") return ["true", "yes", "1", "x"].includes(raw.trim().toLowerCase());
      if (typeof raw === "number") return raw !== 0;
      return false;
    case "select":
      // A former multi-select keeps lists: its first option shows.
      return optionsOfCell(property, Array.isArray(raw) ? raw.slice(0, 1) : raw)[0]?.id ?? null;
    case "multi_select": {
      const ids = optionsOfCell(property, raw).map((o) => o.id);
      return ids.length ? ids : null;
    }
    case "date": {
      const match = typeof raw === "string" ? DATE.exec(raw) : null;
      return match ? match[1] : null;
    }
    default: {
      if (raw === null || raw === undefined) return null;
      if (typeof raw === "string") return raw === "" ? null : raw;
      if (typeof raw === "number" || typeof raw === "boolean") return String(raw);
      // A former multi-select keeps lists: they read as their names.
      if (Array.isArray(raw)) {
        const names = raw.flatMap((item) =>
          typeof item === "string" && item !== "" ? [optionOf(property, item)?.name ?? item] : [],
        );
        return names.length ? names.join(", ") : null;
      }
      return null;
    }
  }
}

/** Whether two cell values are the same (lists by their members in order). */
export function sameCellValue(a: CellValue, b: CellValue): boolean {
  if (Array.isArray(a) || Array.isArray(b))
    return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => x === b[i]);
  return a === b;
}

/** The cell as plain text (select: the option's name); "" when empty. */
export function cellText(property: Pick<PropertyRecord, "type" | "config">, raw: unknown): string {
  const value = readCell(property, raw);
  if (value === null) return "";
  if (propertyTypeOf(property) === "select") return optionOf(property, value)?.name ?? "";
  if (propertyTypeOf(property) === "multi_select")
    return optionsOfCell(property, value)
      .map((o) => o.name)
      .join(", ");
  if (propertyTypeOf(property) === "text") {
    // A former select column keeps option ids in its cells: show their names.
    const option = optionOf(property, value);
    if (option && option.id === value) return option.name;
  }
  return String(value);
}

/**
 * What an editor's text means for a property of `type`: the value to store, or undefined when the text is
 * not a valid value (a number column given letters). An empty text clears the cell (null).
 */
export function parseInput(type: PropertyType, text: string): CellValue | undefined {
  const trimmed = text.trim();
  if (trimmed === "") return type === "checkbox" ? false : null;
  switch (type) {
    case "number": {
      const n = Number(trimmed.replace(",", "."));
      return Number.isFinite(n) ? n : undefined;
    }
    case "date":
      return isCalendarDate(trimmed.slice(0, 10)) ? trimmed.slice(0, 10) : undefined;
    case "checkbox":
      return ["true", "yes", "1", "x"].includes(trimmed.toLowerCase());
    case "url":
      return trimmed;
    default:
      return text;
  }
}

// ---- view configuration ----

const OPERATORS: Record<PropertyType, FilterOperator[]> = {
  text: ["contains", "not_contains", "equals", "not_equals", "is_empty", "is_not_empty"],
  url: ["contains", "not_contains", "equals", "not_equals", "is_empty", "is_not_empty"],
  number: ["equals", "not_equals", "gt", "lt", "gte", "lte", "is_empty", "is_not_empty"],
  checkbox: ["is_checked", "is_not_checked"],
  select: ["equals", "not_equals", "is_empty", "is_not_empty"],
  multi_select: ["contains", "not_contains", "is_empty", "is_not_empty"],
  date: ["equals", "before", "after", "is_empty", "is_not_empty"],
};

/** The operators a filter on a property of `type` offers, the default first. */
export function operatorsFor(type: PropertyType): FilterOperator[] {
  return OPERATORS[type];
}

/** Whether an operator compares with a value (the others test the cell alone). */
export function operatorTakesValue(operator: FilterOperator): boolean {
  return !["is_empty", "is_not_empty", "is_checked", "is_not_checked"].includes(operator);
}

const ALL_OPERATORS = new Set<string>(Object.values(OPERATORS).flat());

/** A view's config with well-formed filters and sorts; every other member is kept as it was. */
export function readViewConfig(config: unknown): ViewConfig {
  const source = isRecord(config) ? config : {};
  const filters = (Array.isArray(source.filters) ? source.filters : []).flatMap((f): ViewFilter[] => {
    if (!isRecord(f) || typeof f.property_id !== "string" || !ALL_OPERATORS.has(f.operator as string)) return [];
    const value = f.value;
    const filter: ViewFilter = { property_id: f.property_id, operator: f.operator as FilterOperator };
    if (value === null || ["string", "number", "boolean"].includes(typeof value)) filter.value = value as CellValue;
    return [filter];
  });
  const sorts = (Array.isArray(source.sorts) ? source.sorts : []).flatMap((s): ViewSort[] =>
    isRecord(s) && typeof s.property_id === "string" && (s.direction === "asc" || s.direction === "desc")
      ? [{ property_id: s.property_id, direction: s.direction }]
      : [],
  );
  const out: ViewConfig = { ...source, filters, sorts };
  if (source.filter_op !== "or") delete out.filter_op;
  return out;
}

/** Whether the row passes one filter; a filter whose value is not chosen yet lets every row pass. */
export function matchesFilter(property: PropertyRecord, filter: ViewFilter, raw: unknown): boolean {
  const type = propertyTypeOf(property);
  const value = readCell(property, raw);
  const empty = value === null || value === "";
  switch (filter.operator) {
    case "is_empty":
      return type === "checkbox" ? value !== true : empty;
    case "is_not_empty":
      return type === "checkbox" ? value === true : !empty;
    case "is_checked":
      return value === true;
    case "is_not_checked":
      return value !== true;
    default:
      break;
  }
  const wanted = filter.value === undefined || filter.value === null || filter.value === "" ? null : filter.value;
  if (wanted === null) return true;
  if (type === "number") {
    const target = typeof wanted === "number" ? wanted : Number(wanted);
    if (!Number.isFinite(target)) return true;
    if (typeof value !== "number") return filter.operator === "not_equals";
    switch (filter.operator) {
      case "equals":
        return value === target;
      case "not_equals":
        return value !== target;
      case "gt":
        return value > target;
      case "lt":
        return value < target;
      case "gte":
        return value >= target;
      case "lte":
        return value <= target;
      default:
        return true;
    }
  }
  if (type === "date") {
    const target = String(wanted).slice(0, 10);
    if (typeof value !== "string") return false;
    if (filter.operator === "before") return value < target;
    if (filter.operator === "after") return value > target;
    return value === target;
  }
  if (type === "multi_select") {
    const target = optionOf(property, wanted)?.id ?? String(wanted);
    const has = Array.isArray(value) && value.includes(target);
    return filter.operator === "not_contains" ? !has : has;
  }
  if (type === "select") {
    const chosen = optionOf(property, value)?.id ?? null;
    const target = optionOf(property, wanted)?.id ?? String(wanted);
    return filter.operator === "not_equals" ? chosen !== target : chosen === target;
  }
  const text = cellText(property, raw).toLocaleLowerCase();
  const needle = String(wanted).toLocaleLowerCase();
  switch (filter.operator) {
    case "contains":
      return text.includes(needle);
    case "not_contains":
      return !text.includes(needle);
    case "equals":
      return text === needle;
    case "not_equals":
      return text !== needle;
    default:
      return true;
  }
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** Compares two cells of one property for an ascending sort; null when either is empty. */
function compareCells(property: PropertyRecord, a: unknown, b: unknown): number | null {
  const left = readCell(property, a);
  const right = readCell(property, b);
  const type = propertyTypeOf(property);
  if (type === "checkbox") return Number(left === true) - Number(right === true);
  if (left === null || right === null) return null;
  if (type === "number") return (left as number) - (right as number);
  if (type === "select") {
    const ids = selectOptions(property.config).map((o) => o.id);
    return ids.indexOf(left as string) - ids.indexOf(right as string);
  }
  if (type === "multi_select") {
    // By the first chosen option's place among the options, then by how many are chosen.
    const ids = selectOptions(property.config).map((o) => o.id);
    const [l, r] = [left as string[], right as string[]];
    return ids.indexOf(l[0]) - ids.indexOf(r[0]) || l.length - r.length;
  }
  if (type === "date") return left < right ? -1 : left > right ? 1 : 0;
  return collator.compare(cellText(property, a), cellText(property, b));
}

/**
 * The rows a view shows, in its order: the rows that pass its filters (all of them with filter_op
 * "and", any with "or") and the rows in `keep` (rows the user has just added, which stay in sight while
 * they are edited), sorted by its sorts in turn with empty cells last, and otherwise by position.
 * Filters and sorts that name a property the database no longer has are left out.
 */
export function applyView(
  rows: RowRecord[],
  properties: PropertyRecord[],
  config: ViewConfig,
  keep: ReadonlySet<string> = new Set(),
): RowRecord[] {
  const byId = new Map(properties.map((p) => [p.id, p]));
  const filters = config.filters.filter((f) => byId.has(f.property_id));
  const sorts = config.sorts.filter((s) => byId.has(s.property_id));
  const cellsOf = (row: RowRecord): Rec => (isRecord(row.cells) ? row.cells : {});
  const passes = (row: RowRecord) => {
    if (filters.length === 0 || keep.has(row.id)) return true;
    const results = filters.map((f) => matchesFilter(byId.get(f.property_id)!, f, cellsOf(row)[f.property_id]));
    return config.filter_op === "or" ? results.some(Boolean) : results.every(Boolean);
  };
  return rows.filter(passes).sort((a, b) => {
    for (const sort of sorts) {
      const property = byId.get(sort.property_id)!;
      const left = readCell(property, cellsOf(a)[sort.property_id]);
      const right = readCell(property, cellsOf(b)[sort.property_id]);
      if (propertyTypeOf(property) !== "checkbox" && (left === null) !== (right === null))
        return left === null ? 1 : -1;
      const order = compareCells(property, cellsOf(a)[sort.property_id], cellsOf(b)[sort.property_id]);
      if (order) return sort.direction === "desc" ? -order : order;
    }
    return a.position - b.position;
  });
}

/**
 * The cells a new row takes so that it passes the view's filters where a filter names its value: "is"
 * (a text, number, date or option), "contains" (a text, or an option of a multi-select), "is checked",
 * "at least" and "at most". With filter_op "or" one such filter is enough, so only the first is used.
 * Filters that name no value ("is not", "is not empty", ...) give nothing; the new row is kept in sight
 * by `applyView`'s `keep` instead.
 */
export function cellsMatchingFilters(properties: PropertyRecord[], config: ViewConfig): Record<string, CellValue> {
  const cells: Record<string, CellValue> = {};
  for (const filter of config.filters) {
    const property = properties.find((p) => p.id === filter.property_id);
    if (!property || filter.property_id in cells) continue;
    const type = propertyTypeOf(property);
    const wanted = filter.value;
    let value: CellValue | undefined;
    if (filter.operator === "is_checked" && type === "checkbox") value = true;
    else if (wanted === undefined || wanted === null || wanted === "" || Array.isArray(wanted)) value = undefined;
    else if (type === "select" && filter.operator === "equals") value = optionOf(property, wanted)?.id;
    else if (type === "multi_select" && filter.operator === "contains") {
      const id = optionOf(property, wanted)?.id;
      value = id ? [id] : undefined;
    } else if (type === "number" && ["equals", "gte", "lte"].includes(filter.operator)) {
      const n = typeof wanted === "number" ? wanted : Number(String(wanted).replace(",", "."));
      value = Number.isFinite(n) ? n : undefined;
    } else if (type === "date" && filter.operator === "equals") value = parseInput("date", String(wanted)) ?? undefined;
    else if ((type === "text" || type === "url") && (filter.operator === "equals" || filter.operator === "contains"))
      value = String(wanted);
    if (value === undefined || value === null) continue;
    cells[property.id] = value;
    if (config.filter_op === "or") break;
  }
  return cells;
}

/**
 * The position that puts a row just before or after another one of `ordered` (rows in position order,
 * the moved row among them): halfway between its new neighbours, or one step beyond the first or last.
 * Null when either row is unknown or the row is already there.
 */
export function positionBeside(
  ordered: RowRecord[],
  rowId: string,
  targetId: string,
  side: "before" | "after",
): number | null {
  const from = ordered.findIndex((r) => r.id === rowId);
  const others = ordered.filter((r) => r.id !== rowId);
  const at = others.findIndex((r) => r.id === targetId);
  if (from < 0 || at < 0) return null;
  const index = side === "before" ? at : at + 1;
  if (index === from) return null;
  const before = others[index - 1]?.position;
  const after = others[index]?.position;
  if (before === undefined) return after! - 1;
  if (after === undefined) return before + 1;
  return (before + after) / 2;
}

/** A name not yet taken among `taken`: `base`, else `base 2`, `base 3`, ... */
export function freshName(base: string, taken: string[]): string {
  const names = new Set(taken);
  if (!names.has(base)) return base;
  for (let n = 2; ; n += 1) if (!names.has(`${base} ${n}`)) return `${base} ${n}`;
}

/**
 * The config of a property retyped to select or multi-select: its own options, plus one option per
 * distinct text that its cells hold and no option names yet, so the values keep showing (cells are
 * matched by name).
 */
export function selectConfigFromCells(
  property: PropertyRecord,
  rows: RowRecord[],
  newId: () => string,
): Record<string, unknown> {
  const options = selectOptions(property.config);
  const known = new Set(options.map((o) => o.name));
  for (const row of rows) {
    const raw = isRecord(row.cells) ? row.cells[property.id] : undefined;
    // Lists (a former multi-select) already name options.
    if (Array.isArray(raw)) continue;
    const text = cellText(property, raw).trim();
    if (text === "" || known.has(text) || options.some((o) => o.id === raw)) continue;
    known.add(text);
    options.push({ id: newId(), name: text, color: OPTION_COLORS[options.length % OPTION_COLORS.length] });
  }
  return { ...(isRecord(property.config) ? property.config : {}), options };
}
