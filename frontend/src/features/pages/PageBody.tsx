// The body of a document page, read only: the stored JSON document walked block by block and rendered
// as React text (never inserted as HTML). This is the one slot the page screen gives the body.
import { useTranslation } from "react-i18next";
import type { PageRecord } from "../../lib/api/types";

interface DocNode {
  type?: string;
  text?: string;
  attrs?: Record<string, unknown>;
  content?: DocNode[];
}

function textOf(node: DocNode | null | undefined): string {
  if (!node) return "";
  if (typeof node.text === "string") return node.text;
  return (node.content ?? []).map(textOf).join("");
}

interface Block {
  kind: "p" | "h1" | "h2" | "h3" | "li" | "quote" | "code" | "rule";
  text: string;
}

/** The blocks of a document: paragraphs, headings, list items, quotes, code and rules. */
export function blocksOf(content: unknown): Block[] {
  if (!content || typeof content !== "object") return [];
  const out: Block[] = [];
  const walk = (nodes: DocNode[] | undefined) => {
    for (const node of nodes ?? []) {
      switch (node.type) {
        case "heading": {
          const level = Number(node.attrs?.level) || 1;
          out.push({ kind: level <= 1 ? "h1" : level === 2 ? "h2" : "h3", text: textOf(node) });
          break;
        }
        case "bulletList":
        case "orderedList":
        case "taskList":
          for (const item of node.content ?? []) out.push({ kind: "li", text: textOf(item) });
          break;
        case "blockquote":
          out.push({ kind: "quote", text: textOf(node) });
          break;
        case "codeBlock":
          out.push({ kind: "code", text: textOf(node) });
          break;
        case "horizontalRule":
          out.push({ kind: "rule", text: "" });
          break;
        default:
          out.push({ kind: "p", text: textOf(node) });
      }
    }
  };
  walk((content as DocNode).content);
  return out;
}

export function PageBody({ page }: { page: PageRecord }) {
  const { t } = useTranslation("editor");
  const blocks = blocksOf(page.content);
  if (blocks.every((b) => b.text === "" && b.kind !== "rule"))
    return (
      <div className="page-body empty" data-testid="page-body">
        <p className="muted">{t("emptyBody")}</p>
      </div>
    );
  return (
    <div className="page-body" data-testid="page-body">
      {blocks.map((block, index) => {
        switch (block.kind) {
          case "h1":
            return <h2 key={index}>{block.text}</h2>;
          case "h2":
            return <h3 key={index}>{block.text}</h3>;
          case "h3":
            return <h4 key={index}>{block.text}</h4>;
          case "li":
            return (
              <p key={index} className="list-item">
                {block.text}
              </p>
            );
          case "quote":
            return <blockquote key={index}>{block.text}</blockquote>;
          case "code":
            return <pre key={index}>{block.text}</pre>;
          case "rule":
            return <hr key={index} />;
          default:
            return <p key={index}>{block.text}</p>;
        }
      })}
    </div>
  );
}
