import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { initI18n } from "../i18n";
import type { PageSummaryRecord } from "../lib/api/types";
import { MoveDialog } from "./MoveDialog";

initI18n();
afterEach(cleanup);

const page = (id: string, title: string, parent_id: string | null, position: number) =>
  ({ id, workspace_id: "w1", parent_id, title, icon: "", position, page_type: "document" }) as PageSummaryRecord;

// Plans > (Draft, Budget > Costs), Notes
const pages = [
  page("plans", "Plans", null, 1),
  page("draft", "Draft", "plans", 1),
  page("budget", "Budget", "plans", 2),
  page("costs", "Costs", "budget", 1),
  page("notes", "Notes", null, 2),
];

function open(pageId: string) {
  const onMove = vi.fn();
  render(<MoveDialog pages={pages} pageId={pageId} onClose={() => {}} onMove={onMove} />);
  const options = () =>
    screen
      .getAllByRole("option")
      .map((o) => `${o.getAttribute("aria-disabled") === "true" ? "[current] " : ""}${o.textContent}`);
  return { onMove, options };
}

describe("the Move dialog", () => {
  it.each([
    {
      name: "a page inside another lists its parent, marked, with the places around it",
      pageId: "draft",
      shown: ["Top level of the workspace", "[current] Plans current place", "Budget", "Costs", "Notes"],
    },
    {
      name: "a page at the top level has the top level marked as its place",
      pageId: "notes",
      shown: ["[current] Top level of the workspace current place", "Plans", "Draft", "Budget", "Costs"],
    },
    {
      name: "a page is never listed as a place inside itself or below itself",
      pageId: "budget",
      shown: ["Top level of the workspace", "[current] Plans current place", "Draft", "Notes"],
    },
  ])("$name", ({ pageId, shown }) => {
    expect(open(pageId).options()).toEqual(shown);
  });

  it("moves next to the parent or elsewhere, and choosing the current place does nothing", () => {
    const { onMove } = open("draft");
    fireEvent.click(screen.getByRole("option", { name: /Plans/ }));
    expect(onMove).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("option", { name: "Budget" }));
    expect(onMove).toHaveBeenLastCalledWith("budget");
    fireEvent.click(screen.getByRole("option", { name: "Top level of the workspace" }));
    expect(onMove).toHaveBeenLastCalledWith(null);
  });

  it("the keys start on the first place to move to and step over nothing but choose only real moves", () => {
    const { onMove } = open("notes");
    const filter = screen.getByRole("textbox");
    // The top level is the current place: the highlight starts on Plans.
    expect(screen.getByRole("option", { selected: true }).textContent).toBe("Plans");
    fireEvent.keyDown(filter, { key: "ArrowUp" });
    fireEvent.keyDown(filter, { key: "Enter" });
    expect(onMove).not.toHaveBeenCalled();
    fireEvent.keyDown(filter, { key: "ArrowDown" });
    fireEvent.keyDown(filter, { key: "ArrowDown" });
    fireEvent.keyDown(filter, { key: "Enter" });
    expect(onMove).toHaveBeenCalledWith("draft");
  });
});
