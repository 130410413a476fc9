import { describe, expect, it } from "vitest";
import type { PropertyRecord, RowRecord } from "../../lib/api/types";
import {
  applyView,
  cellText,
  cellsMatchingFilters,
  configWithOption,
  freshName,
  matchesFilter,
  parseInput,
  positionBeside,
  readCell,
  readViewConfig,
  sameCellValue,
  selectConfigFromCells,
  type ViewConfig,
} from "./model";
import { safeHref } from "../../lib/urls";

const prop = (id: string, type: string, config: Record<string, unknown> = {}): PropertyRecord => ({
  id,
  database_id: "d",
  name: id,
  type,
  config,
  position: 0,
  created_at: "",
});

const row = (id: string, position: number, cells: Record<string, unknown>): RowRecord => ({
  id,
  database_id: "d",
  cells,
  position,
  created_by: "",
  created_at: "",
  updated_at: "",
});

const status = prop("status", "select", {
  options: [
    { id: "o-todo", name: "To do", color: "red" },
    { id: "o-done", name: "Done", color: "green" },
    { id: 7, name: "broken" },
  ],
});

describe("reading cells", () => {
  it.each([
    ["text", "hello", "hello"],
    ["text", "", null],
    ["text", 12, "12"],
    ["title", "a title", "a title"],
    ["unknown-type", "shown as text", "shown as text"],
    ["number", 3.5, 3.5],
    ["number", " 42 ", 42],
    ["number", "abc", null],
    ["number", Number.NaN, null],
    ["checkbox", true, true],
    ["checkbox", "yes", true],
    ["checkbox", null, false],
    ["date", "2026-03-01", "2026-03-01"],
    ["date", "2026-03-01T10:00:00Z", "2026-03-01"],
    ["date", "March", null],
    ["url", "example.com", "example.com"],
  ])("a %s cell holding %j reads as %j", (type, raw, expected) => {
    expect(readCell(prop("p", type), raw)).toEqual(expected);
  });

  it("a select cell names its option by id, or by name after a retype from text; malformed options are left out", () => {
    expect(readCell(status, "o-done")).toBe("o-done");
    expect(readCell(status, "To do")).toBe("o-todo");
    expect(readCell(status, "Someday")).toBeNull();
    expect(cellText(status, "o-done")).toBe("Done");
    expect(cellText(status, 7)).toBe("");
  });

  it("a column retyped from select to text keeps showing the option names", () => {
    expect(cellText({ ...status, type: "text" }, "o-todo")).toBe("To do");
  });

  it.each([
    ["a list of ids", ["o-done", "o-todo"], ["o-done", "o-todo"], "Done, To do"],
    ["names (a retype from text) and ids, each once", ["Done", "o-done", "Someday"], ["o-done"], "Done"],
    ["one value (a retype from select)", "o-todo", ["o-todo"], "To do"],
    ["an empty list", [], null, ""],
    ["nothing", null, null, ""],
  ])("a multi-select cell holding %s reads as its options", (_name, raw, value, text) => {
    const tags = { ...status, type: "multi_select" };
    expect(readCell(tags, raw)).toEqual(value);
    expect(cellText(tags, raw)).toBe(text);
  });

  it("a former multi-select shows its first option as a select and its names as text", () => {
    expect(readCell(status, ["o-done", "o-todo"])).toBe("o-done");
    expect(cellText({ ...status, type: "text" }, ["o-done", "loose words"])).toBe("Done, loose words");
  });

  it.each([
    [["a", "b"], ["a", "b"], true],
    [["a", "b"], ["b", "a"], false],
    [["a"], "a", false],
    [null, null, true],
    [3, 3, true],
  ] as const)("%j and %j are the same value: %s", (a, b, expected) => {
    expect(sameCellValue(a as never, b as never)).toBe(expected);
  });
});

describe("editor input", () => {
  it.each([
    ["number", "12,5", 12.5],
    ["number", "twelve", undefined],
    ["number", "  ", null],
    ["date", "2026-02-28", "2026-02-28"],
    ["date", "2026-02-30", undefined],
    ["date", "2026-13-45", undefined],
    ["date", "soon", undefined],
    ["text", " keeps spaces ", " keeps spaces "],
    ["url", " https://example.com ", "https://example.com"],
    ["checkbox", "", false],
  ] as const)("%s: %j gives %j", (type, text, expected) => {
    expect(parseInput(type, text)).toEqual(expected);
  });

  it("only web and mail links can be opened from a cell", () => {
    expect(safeHref("example.com/a")).toBe("https://example.com/a");
    expect(safeHref("mailto:ada@example.com")).toBe("mailto:ada@example.com");
    expect(safeHref("javascript:alert(1)")).toBeNull();
    expect(safeHref("file:///etc/passwd")).toBeNull();
    expect(safeHref("")).toBeNull();
  });
});

describe("view config", () => {
  it("keeps members it does not know and drops malformed filters and sorts", () => {
    const config = readViewConfig({
      visible_properties: ["p1"],
      filters: [
        { property_id: "p1", operator: "contains", value: "a" },
        { property_id: "p1", operator: "explode" },
        "x",
      ],
      sorts: [
        { property_id: "p1", direction: "desc" },
        { property_id: "p1", direction: "sideways" },
      ],
      filter_op: "xor",
    });
    expect(config).toEqual({
      visible_properties: ["p1"],
      filters: [{ property_id: "p1", operator: "contains", value: "a" }],
      sorts: [{ property_id: "p1", direction: "desc" }],
    });
    expect(readViewConfig(null)).toEqual({ filters: [], sorts: [] });
    expect(readViewConfig({ filter_op: "or" }).filter_op).toBe("or");
  });
});

describe("filters", () => {
  const tags = { ...status, id: "tags", type: "multi_select" };
  const name = prop("name", "text");
  const count = prop("count", "number");
  const done = prop("done", "checkbox");
  const due = prop("due", "date");
  it.each([
    [name, "contains", "LOV", "Ada Lovelace", true],
    [name, "not_contains", "lov", "Ada Lovelace", false],
    [name, "equals", "ada lovelace", "Ada Lovelace", true],
    [name, "is_empty", undefined, "", true],
    [name, "is_not_empty", undefined, null, false],
    [name, "contains", "", "anything", true],
    [count, "gt", 3, 4, true],
    [count, "gt", 3, 3, false],
    [count, "lte", "3", 3, true],
    [count, "equals", 2, null, false],
    [count, "not_equals", 2, null, true],
    [done, "is_checked", undefined, true, true],
    [done, "is_not_checked", undefined, undefined, true],
    [done, "is_empty", undefined, false, true],
    [status, "equals", "o-done", "o-done", true],
    [status, "equals", "o-done", "Done", true],
    [status, "not_equals", "o-done", null, true],
    [status, "is_empty", undefined, "Someday", true],
    [due, "before", "2026-03-01", "2026-02-28", true],
    [due, "after", "2026-03-01", "2026-03-01", false],
    [due, "equals", "2026-03-01", "2026-03-01T09:00:00Z", true],
    [due, "before", "2026-03-01", null, false],
    [tags, "contains", "o-done", ["o-todo", "o-done"], true],
    [tags, "contains", "Done", ["o-done"], true],
    [tags, "contains", "o-done", ["o-todo"], false],
    [tags, "not_contains", "o-done", null, true],
    [tags, "is_empty", undefined, [], true],
    [tags, "is_not_empty", undefined, ["o-todo"], true],
  ] as const)("%#: %s %s %j on %j → %s", (property, operator, value, raw, expected) => {
    expect(matchesFilter(property, { property_id: property.id, operator, value }, raw)).toBe(expected);
  });
});

describe("applying a view", () => {
  const name = prop("name", "text");
  const count = prop("count", "number");
  const rows = [
    row("r1", 1, { name: "beta", count: 10, status: "o-done" }),
    row("r2", 2, { name: "Alpha", count: 2 }),
    row("r3", 3, { name: "gamma 10", status: "o-todo" }),
    row("r4", 4, { name: "gamma 9", count: 2, status: "o-todo" }),
  ];
  const ids = (config: Partial<ViewConfig>) =>
    applyView(rows, [name, count, status], { filters: [], sorts: [], ...config }).map((r) => r.id);

  it("without filters and sorts shows every row by position", () => {
    expect(ids({})).toEqual(["r1", "r2", "r3", "r4"]);
    expect(applyView([...rows].reverse(), [name], { filters: [], sorts: [] }).map((r) => r.id)).toEqual([
      "r1",
      "r2",
      "r3",
      "r4",
    ]);
  });

  it("sorts text naturally and case-blind, numbers numerically with empty cells last in both directions", () => {
    expect(ids({ sorts: [{ property_id: "name", direction: "asc" }] })).toEqual(["r2", "r1", "r4", "r3"]);
    expect(ids({ sorts: [{ property_id: "count", direction: "asc" }] })).toEqual(["r2", "r4", "r1", "r3"]);
    expect(ids({ sorts: [{ property_id: "count", direction: "desc" }] })).toEqual(["r1", "r2", "r4", "r3"]);
  });

  it("sorts selects by the order of their options and breaks ties with the next sort, then position", () => {
    expect(
      ids({
        sorts: [
          { property_id: "status", direction: "asc" },
          { property_id: "name", direction: "desc" },
        ],
      }),
    ).toEqual(["r3", "r4", "r1", "r2"]);
    expect(
      ids({
        sorts: [
          { property_id: "count", direction: "asc" },
          { property_id: "gone", direction: "desc" },
        ],
      }),
    ).toEqual(["r2", "r4", "r1", "r3"]);
  });

  it("combines filters with and, or with any when the view says so, and ignores filters on deleted columns", () => {
    const filters = [
      { property_id: "status", operator: "equals" as const, value: "o-todo" },
      { property_id: "count", operator: "gt" as const, value: 5 },
    ];
    expect(ids({ filters })).toEqual([]);
    expect(ids({ filters, filter_op: "or" })).toEqual(["r1", "r3", "r4"]);
    expect(ids({ filters: [{ property_id: "gone", operator: "is_empty" }] })).toEqual(["r1", "r2", "r3", "r4"]);
  });
});

describe("a row added to a filtered view", () => {
  const name = prop("name", "text");
  const count = prop("count", "number");
  const done = prop("done", "checkbox");
  const due = prop("due", "date");
  const tags = { ...status, id: "tags", type: "multi_select" };
  const properties = [name, count, done, due, status, tags];
  const f = (property_id: string, operator: string, value?: unknown) =>
    ({ property_id, operator, value }) as ViewConfig["filters"][number];

  it.each([
    ["no filters", [], undefined, {}, true],
    ["text is and contains", [f("name", "contains", "urgent")], undefined, { name: "urgent" }, true],
    [
      "a number at least, a checkbox checked",
      [f("count", "gte", "4,5"), f("done", "is_checked")],
      undefined,
      { count: 4.5, done: true },
      true,
    ],
    ["a select by id or by name", [f("status", "equals", "Done")], undefined, { status: "o-done" }, true],
    ["a multi-select containing an option", [f("tags", "contains", "o-todo")], undefined, { tags: ["o-todo"] }, true],
    ["a date", [f("due", "equals", "2026-03-01")], undefined, { due: "2026-03-01" }, true],
    [
      "filters that name no value give nothing",
      [
        f("name", "is_not_empty"),
        f("count", "not_equals", 2),
        f("due", "before", "2026-01-01"),
        f("status", "equals", ""),
      ],
      undefined,
      {},
      false,
    ],
    [
      "an unknown option, a deleted column and a number that is none",
      [f("status", "equals", "o-gone"), f("gone", "equals", "x"), f("count", "equals", "many")],
      undefined,
      {},
      false,
    ],
    [
      "a later filter of the same column changes nothing",
      [f("name", "contains", "rep"), f("name", "not_contains", "x"), f("name", "equals", "other")],
      undefined,
      { name: "rep" },
      false,
    ],
    [
      "with any filter enough, only the first is taken",
      [f("name", "is_empty"), f("count", "lte", 3), f("done", "is_checked")],
      "or" as const,
      { count: 3 },
      true,
    ],
  ])("%s", (_name, filters, filter_op, expected, passes) => {
    const config: ViewConfig = { filters, sorts: [], ...(filter_op ? { filter_op } : {}) };
    const cells = cellsMatchingFilters(properties, config);
    expect(cells).toEqual(expected);
    // With the values taken, the new row passes the view (unless no value could be, or the filters contradict).
    expect(applyView([row("new", 1, cells)], properties, config).length).toBe(passes ? 1 : 0);
  });

  it("a kept row stays in sight whatever the filters say, in the view's order", () => {
    const rows = [row("r1", 1, { name: "b" }), row("r2", 2, { name: "a" }), row("new", 3, {})];
    const config: ViewConfig = {
      filters: [f("name", "is_not_empty")],
      sorts: [{ property_id: "name", direction: "asc" }],
    };
    expect(applyView(rows, properties, config).map((r) => r.id)).toEqual(["r2", "r1"]);
    expect(applyView(rows, properties, config, new Set(["new"])).map((r) => r.id)).toEqual(["r2", "r1", "new"]);
  });
});

describe("options", () => {
  it("a new option joins the config with the next colour, the config's other members kept", () => {
    const { config, option } = configWithOption(
      { options: [{ id: "a", name: "A", color: "gray" }], shown: true },
      "  High ",
      () => "id-1",
    );
    expect(option).toEqual({ id: "id-1", name: "High", color: "red" });
    expect(config).toEqual({ options: [{ id: "a", name: "A", color: "gray" }, option], shown: true });
    expect(configWithOption(null, "First", () => "id-2").config).toEqual({
      options: [{ id: "id-2", name: "First", color: "gray" }],
    });
  });
});

describe("moving rows", () => {
  const ordered = [row("a", 1, {}), row("b", 2, {}), row("c", 3, {}), row("d", 7.5, {})];
  it.each([
    ["c", "b", "before", 1.5],
    ["a", "b", "after", 2.5],
    ["d", "a", "before", 0],
    ["a", "d", "after", 8.5],
    ["b", "a", "after", null],
    ["b", "c", "before", null],
    ["x", "a", "before", null],
  ] as const)("%s %s→%s %s", (id, target, side, expected) => {
    expect(positionBeside(ordered, id, target, side)).toBe(expected);
  });
});

describe("names and retyping", () => {
  it("gives a fresh name", () => {
    expect(freshName("Column", [])).toBe("Column");
    expect(freshName("Column", ["Column", "Column 2"])).toBe("Column 3");
  });

  it("a text column retyped to select gets one option per distinct value, keeping the options it had", () => {
    let n = 0;
    const tags = prop("tags", "text", { options: [{ id: "o1", name: "Red", color: "red" }], other: 1 });
    const config = selectConfigFromCells(
      tags,
      [row("1", 1, { tags: "Blue" }), row("2", 2, { tags: "Red" }), row("3", 3, { tags: " Blue " }), row("4", 4, {})],
      () => `new-${++n}`,
    );
    expect(config).toEqual({
      other: 1,
      options: [
        { id: "o1", name: "Red", color: "red" },
        { id: "new-1", name: "Blue", color: "red" },
      ],
    });
  });
});
