import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { useSelectAllInFields } from "./useSelectAllInFields";

afterEach(cleanup);

function Screen() {
  useSelectAllInFields();
  return (
    <div>
      <button type="button">a button</button>
      <p>plain text</p>
      <input type="text" aria-label="text" />
      <input type="email" aria-label="email" />
      <input type="checkbox" aria-label="box" />
      <textarea aria-label="area" />
      <div contentEditable suppressContentEditableWarning>
        <span data-testid="inside">editable</span>
      </div>
    </div>
  );
}

describe("select-all", () => {
  it.each([
    ["a button", "button", true],
    ["plain text", "p", true],
    ["a checkbox", 'input[type="checkbox"]', true],
    ["a text field", 'input[type="text"]', false],
    ["an e-mail field", 'input[type="email"]', false],
    ["a text area", "textarea", false],
    ["inside an editable document", '[data-testid="inside"]', false],
  ])("on %s is refused: %s", (_, selector, refused) => {
    const { container } = render(<Screen />);
    const target = container.querySelector(selector)!;
    for (const modifiers of [{ ctrlKey: true }, { metaKey: true }]) {
      const event = new KeyboardEvent("keydown", { key: "a", bubbles: true, cancelable: true, ...modifiers });
      target.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(refused);
    }
    // Other keys and chords pass.
    const other = new KeyboardEvent("keydown", {
      key: "a",
      shiftKey: true,
      ctrlKey: true,
      bubbles: true,
      cancelable: true,
    });
    target.dispatchEvent(other);
    expect(other.defaultPrevented).toBe(false);
  });
});
