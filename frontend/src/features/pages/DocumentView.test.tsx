import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { initI18n } from "../../i18n";
import { DocumentView } from "./DocumentView";
import { safeUrl } from "../../lib/urls";

initI18n();
afterEach(cleanup);

const text = (value: string, marks?: { type: string; attrs?: Record<string, unknown> }[]) => ({
  type: "text",
  text: value,
  marks,
});
const p = (...content: object[]) => ({ type: "paragraph", content });

describe("the read-only document", () => {
  it("shows the blocks of a rich-text page", () => {
    const doc = {
      type: "doc",
      content: [
        { type: "heading", attrs: { level: 1 }, content: [text("Plan")] },
        p(text("Ship "), text("soon", [{ type: "bold" }])),
        { type: "bulletList", content: [{ type: "listItem", content: [p(text("one"))] }] },
        {
          type: "taskList",
          content: [
            { type: "taskItem", attrs: { checked: true }, content: [p(text("done thing"))] },
            { type: "taskItem", attrs: { checked: false }, content: [p(text("open thing"))] },
          ],
        },
        { type: "blockquote", content: [p(text("wise words"))] },
        { type: "codeBlock", content: [text("let x = 1;")] },
        { type: "mystery", content: [p(text("still readable"))] },
      ],
    };
    const { container } = render(<DocumentView doc={doc} />);
    // The page title is the page's only first-level heading.
    expect(screen.getByRole("heading", { level: 2, name: "Plan" })).toBeTruthy();
    expect(screen.getByText("soon").closest("strong")).not.toBeNull();
    expect(screen.getByText("one").closest("ul")).not.toBeNull();
    const boxes = screen.getAllByRole("checkbox");
    expect(boxes.map((b) => b.getAttribute("aria-checked"))).toEqual(["true", "false"]);
    expect(screen.getByText("wise words").closest("blockquote")).not.toBeNull();
    expect(container.querySelector("pre code")?.textContent).toBe("let x = 1;");
    expect(screen.getByText("still readable")).toBeTruthy();
  });

  it("keeps only safe links and image sources, and shows text as text", () => {
    const doc = {
      type: "doc",
      content: [
        p(
          text("bad", [{ type: "link", attrs: { href: "javascript:alert(1)" } }]),
          text(" good", [{ type: "link", attrs: { href: "https://example.com/a" } }]),
          text("<img src=x onerror=alert(1)>"),
        ),
        { type: "image", attrs: { src: "javascript:alert(2)", alt: "A chart" } },
        { type: "image", attrs: { src: "https://files.example.com/x.png", alt: "A photo" } },
      ],
    };
    const { container } = render(<DocumentView doc={doc} />);
    const links = [...container.querySelectorAll("a")].map((a) => a.getAttribute("href"));
    expect(links).toEqual(["https://example.com/a"]);
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
    const images = [...container.querySelectorAll("img")].map((img) => img.getAttribute("src"));
    expect(images).toEqual(["https://files.example.com/x.png"]);
    // The refused image shows its description instead.
    expect(screen.getByText("A chart")).toBeTruthy();
  });

  it("shows a file attachment with its name and size, and an empty page as such", () => {
    const doc = {
      type: "doc",
      content: [
        {
          type: "fileAttachment",
          attrs: {
            url: "https://x.example/f/1",
            fileId: "1",
            filename: "q3.csv",
            contentType: "text/csv",
            sizeBytes: 39461,
          },
        },
      ],
    };
    render(<DocumentView doc={doc} />);
    expect(screen.getByRole("link", { name: /q3\.csv/ }).getAttribute("href")).toBe("https://x.example/f/1");
    expect(screen.getByText("38.5 KB")).toBeTruthy();
    cleanup();
    render(<DocumentView doc={{ type: "doc", content: [{ type: "paragraph" }] }} />);
    expect(screen.getByText("This page is empty.")).toBeTruthy();
  });

  it.each([
    ["https://a.example/x", ["https:"], "https://a.example/x"],
    ["/app/page/p-1", ["https:"], "/app/page/p-1"],
    ["//evil.example/x", ["https:"], null],
    ["data:text/html,<b>x</b>", ["https:"], null],
    ["tamri-local://localhost/f.png", ["tamri-local:"], "tamri-local://localhost/f.png"],
    ["not a url", ["https:"], null],
  ])("safeUrl(%s)", (value, protocols, expected) => {
    expect(safeUrl(value, protocols)).toBe(expected);
  });
});
