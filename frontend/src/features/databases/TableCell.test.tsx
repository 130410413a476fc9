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
  render(<CellEditor property={prop(type, config)} raw={raw} initialText={initialText} label="Column, row 1" onDone={onDone} />);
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

  it("an emptied cell is saved as empty", () => {
    const { onDone, field } = edit("url", "example.com");
    fireEvent.change(field, { target: { value: "  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onDone.mock.calls).toEqual([[{ kind: "commit", value: null, move: "stay" }]]);
  });

  it("a select browses with the keyboard and saves the option's id on Enter, or nothing with Escape", () => {
    const config = { options: [{ id: "o1", name: "Open", color: "green" }, { id: "o2", name: "Closed", color: "red" }] };
    const { onDone, field } = edit("select", "o1", null, config);
    expect(field.value).toBe("o1");
    fireEvent.change(field, { target: { value: "o2" } });
    expect(onDone).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onDone.mock.calls).toEqual([[{ kind: "commit", value: "o2", move: "stay" }]]);
    cleanup();
    const second = edit("select", "o1", null, config);
    fireEvent.change(second.field, { target: { value: "" } });
    fireEvent.keyDown(second.field, { key: "Escape" });
    expect(second.onDone.mock.calls).toEqual([[{ kind: "cancel", move: "stay" }]]);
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
