import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { initI18n } from "../../i18n";
import type { PropertyRecord } from "../../lib/api/types";
import { CellDisplay, CellEditor, type EditResult } from "./TableCell";

initI18n();
afterEach(cleanup);

const prop = (type: string, config: Record<string, unknown> = {}): PropertyRecord => ({
  id: "p",
  database_id: "d",
  name: "Column",
  type,
  config,
  position: 0,
  created_at: "",
});

function edit(type: string, raw: unknown, initialText: string | null = null, config: Record<string, unknown> = {}) {
  const onDone = vi.fn<(result: EditResult) => void>();
  render(
    <CellEditor
      property={prop(type, config)}
      raw={raw}
      initialText={initialText}
      label="Column, row 1"
      onDone={onDone}
    />,
  );
  return { onDone, field: screen.getByLabelText("Column, row 1") as HTMLInputElement };
}

describe("cell editor keys", () => {
  it.each([
    ["Enter", {}, { kind: "commit", value: "new", move: "stay" }],
    ["Tab", {}, { kind: "commit", value: "new", move: "next" }],
    ["Tab", { shiftKey: true }, { kind: "commit", value: "new", move: "previous" }],
    ["Escape", {}, { kind: "cancel", move: "stay" }],
  ])("%s %j on a text cell", (key, modifiers, expected) => {
    const { onDone, field } = edit("text", "old");
    expect(field.value).toBe("old");
    fireEvent.change(field, { target: { value: "new" } });
    fireEvent.keyDown(field, { key, ...modifiers });
    fireEvent.blur(field);
    expect(onDone.mock.calls).toEqual([[expected]]);
  });

  it("starts from a typed character, and leaving the field saves", () => {
    const { onDone, field } = edit("number", 3, "7");
    expect(field.value).toBe("7");
    fireEvent.blur(field);
    expect(onDone.mock.calls).toEqual([[{ kind: "commit", value: 7, move: null }]]);
  });

  it("refuses an invalid number with a sentence: Enter keeps editing, Tab and leaving drop the text", () => {
    const { onDone, field } = edit("number", 3);
    fireEvent.change(field, { target: { value: "three" } });
    expect(screen.getByRole("alert").textContent).toBe("Enter a number.");
    expect(field.getAttribute("aria-invalid")).toBe("true");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onDone).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Tab" });
    expect(onDone.mock.calls).toEqual([[{ kind: "cancel", move: "next" }]]);
  });

  it.each([
    ["text", "old", "Del", "Del"],
    ["select", null, "clo", "o2"],
  ])("a %s editor opened for a new row starts with what was typed before it, taken once", (type, raw, typed, saved) => {
    const config = {
      options: [
        { id: "o1", name: "Open", color: "green" },
        { id: "o2", name: "Closed", color: "red" },
      ],
    };
    const onDone = vi.fn<(result: EditResult) => void>();
    const takeTyped = vi.fn(() => typed);
    render(
      <CellEditor
        property={prop(type, config)}
        raw={raw}
        initialText={null}
        takeTyped={takeTyped}
        label="Column, row 1"
        onDone={onDone}
      />,
    );
    const field = screen.getByLabelText("Column, row 1") as HTMLInputElement;
    expect(takeTyped).toHaveBeenCalledTimes(1);
    expect(field.value).toBe(typed);
    expect(document.activeElement).toBe(field);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onDone.mock.calls).toEqual([[{ kind: "commit", value: saved, move: "stay" }]]);
  });

  it("an emptied cell is saved as empty", () => {
    const { onDone, field } = edit("url", "example.com");
    fireEvent.change(field, { target: { value: "  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onDone.mock.calls).toEqual([[{ kind: "commit", value: null, move: "stay" }]]);
  });
});

describe("option cells", () => {
  const options = {
    options: [
      { id: "o1", name: "Open", color: "green" },
      { id: "o2", name: "Closed", color: "red" },
    ],
  };
  type Step = string | { key: string; shiftKey?: boolean } | "blur";
  const made = (name: string, color: string) => ({ id: expect.any(String), name, color });

  // Each case: the column's type and options, the cell's value, what the user does, and what the editor
  // answers (a value that names a made option is that option's id).
  it.each<[string, string, Record<string, unknown>, unknown, Step[], unknown]>([
    [
      "Enter keeps a select's own option",
      "select",
      options,
      "o1",
      [{ key: "Enter" }],
      { kind: "commit", value: "o1", move: "stay" },
    ],
    [
      "the arrows browse, Enter takes",
      "select",
      options,
      "o1",
      [{ key: "ArrowDown" }, { key: "Enter" }],
      { kind: "commit", value: "o2", move: "stay" },
    ],
    [
      "the first entry clears a select",
      "select",
      options,
      "o2",
      [{ key: "ArrowUp" }, { key: "ArrowUp" }, { key: "Enter" }],
      { kind: "commit", value: null, move: "stay" },
    ],
    [
      "typing filters by name, letter case aside",
      "select",
      options,
      null,
      ["clo", { key: "Enter" }],
      { kind: "commit", value: "o2", move: "stay" },
    ],
    [
      "Tab takes the highlighted option and moves on",
      "select",
      options,
      null,
      ["op", { key: "Tab" }],
      { kind: "commit", value: "o1", move: "next" },
    ],
    [
      "Escape cancels",
      "select",
      options,
      "o1",
      [{ key: "ArrowDown" }, { key: "Escape" }],
      { kind: "cancel", move: "stay" },
    ],
    [
      "leaving a select changes nothing",
      "select",
      options,
      "o1",
      [{ key: "ArrowDown" }, "blur"],
      { kind: "cancel", move: null },
    ],
    [
      "a new name makes an option",
      "select",
      options,
      "o1",
      ["High", { key: "Enter" }],
      { kind: "commit", value: "new", move: "stay", created: [made("High", "orange")] },
    ],
    [
      "a column without options makes its first",
      "select",
      {},
      null,
      ["High", { key: "Enter" }],
      { kind: "commit", value: "new", move: "stay", created: [made("High", "gray")] },
    ],
    [
      "a name the column has is taken, not made again",
      "select",
      options,
      null,
      [" open ", { key: "Enter" }],
      { kind: "commit", value: "o1", move: "stay" },
    ],
    [
      "a multi-select adds with Enter and saves with Enter on the empty field",
      "multi_select",
      options,
      ["o1"],
      ["clo", { key: "Enter" }, { key: "Enter" }],
      { kind: "commit", value: ["o1", "o2"], move: "stay" },
    ],
    [
      "Enter on a chosen option removes it",
      "multi_select",
      options,
      ["o1", "o2"],
      ["open", { key: "Enter" }, "blur"],
      { kind: "commit", value: ["o2"], move: null },
    ],
    [
      "Backspace in the empty field removes the last one",
      "multi_select",
      options,
      ["o1", "o2"],
      [{ key: "Backspace" }, { key: "Tab", shiftKey: true }],
      { kind: "commit", value: ["o1"], move: "previous" },
    ],
    [
      "removing every option empties the cell",
      "multi_select",
      options,
      "o1",
      [{ key: "Backspace" }, { key: "Enter" }],
      { kind: "commit", value: null, move: "stay" },
    ],
    [
      "a multi-select makes several options",
      "multi_select",
      {},
      null,
      ["Red", { key: "Enter" }, "Blue", { key: "Enter" }, { key: "Enter" }],
      { kind: "commit", value: ["new", "new"], move: "stay", created: [made("Red", "gray"), made("Blue", "red")] },
    ],
    [
      "Escape drops the options made meanwhile",
      "multi_select",
      options,
      null,
      ["Red", { key: "Enter" }, { key: "Escape" }],
      { kind: "cancel", move: "stay" },
    ],
  ])("%s", (_name, type, config, raw, steps, expected) => {
    const { onDone, field } = edit(type, raw, null, config);
    expect(field.getAttribute("role")).toBe("combobox");
    for (const step of steps) {
      if (step === "blur") fireEvent.blur(field);
      else if (typeof step === "string") fireEvent.change(field, { target: { value: step } });
      else fireEvent.keyDown(field, step);
    }
    fireEvent.blur(field);
    expect(onDone).toHaveBeenCalledTimes(1);
    const result = onDone.mock.calls[0][0];
    // Made options get fresh ids: the value names them by those ids.
    const ids = result.kind === "commit" ? (result.created ?? []).map((o) => o.id) : [];
    const named = (value: unknown) => (typeof value === "string" && ids.includes(value) ? "new" : value);
    const shown =
      result.kind === "commit"
        ? { ...result, value: Array.isArray(result.value) ? result.value.map(named) : named(result.value) }
        : result;
    expect(shown).toEqual(expected);
  });

  it("lists the options with the chosen ones marked, offers to make a typed name, and explains an empty column", () => {
    const { field } = edit("multi_select", ["o2"], null, options);
    const list = () => screen.getAllByRole("option").map((o) => [o.textContent, o.getAttribute("aria-selected")]);
    expect(list()).toEqual([
      ["Open", "false"],
      ["Closed", "true"],
    ]);
    fireEvent.change(field, { target: { value: "Clos" } });
    expect(list()).toEqual([
      ["Closed", "true"],
      [" Create “Clos”", "false"],
    ]);
    cleanup();
    edit("select", null, null, {});
    expect(screen.getByText("No options yet: type a name and press Enter to create one.")).toBeTruthy();
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["None"]);
  });

  it("a typed character that opened the editor starts the search", () => {
    const onDone = vi.fn<(result: EditResult) => void>();
    render(
      <CellEditor
        property={prop("select", options)}
        raw={null}
        initialText="c"
        label="Column, row 1"
        onDone={onDone}
      />,
    );
    expect((screen.getByLabelText("Column, row 1") as HTMLInputElement).value).toBe("c");
    fireEvent.keyDown(screen.getByLabelText("Column, row 1"), { key: "Enter" });
    expect(onDone.mock.calls).toEqual([[{ kind: "commit", value: "o2", move: "stay" }]]);
  });
});

describe("cell display", () => {
  it("shows links that can be opened as links, and other text as text", () => {
    const { container, rerender } = render(<CellDisplay property={prop("url")} raw="example.com/x" />);
    expect(container.querySelector("a")?.getAttribute("href")).toBe("https://example.com/x");
    rerender(<CellDisplay property={prop("url")} raw="javascript:alert(1)" />);
    expect(container.querySelector("a")).toBeNull();
    expect(container.textContent).toBe("javascript:alert(1)");
  });
});
