// A page's rich-text document (the editor's JSON) shown read only: headings, paragraphs with their marks,
// lists, to-do lists, quotes, code, tables, images and file attachments. Everything is rendered as React
// elements and text, never inserted as HTML; links and image sources keep only the safe kinds of URL.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Check, ImageOff, Paperclip } from "lucide-react";
import { formatBytes } from "../../i18n/format";
import type { PageContent } from "../../lib/api/types";
import { ATTACHMENT_PROTOCOLS, FILE_PROTOCOLS, LINK_PROTOCOLS, safeUrl } from "../../lib/urls";
import "./document.css";

interface DocNode {
  type?: string;
  text?: string;
  attrs?: Record<string, unknown>;
  marks?: { type?: string; attrs?: Record<string, unknown> }[];
  content?: DocNode[];
}

export interface DocumentViewProps {
  doc: PageContent | null | undefined;
  /** Shows a database that the document embeds (a node with a databaseId attribute). */
  renderDatabase?: (databaseId: string) => ReactNode;
}

function withMarks(node: DocNode, key: number): ReactNode {
  let out: ReactNode = node.text ?? "";
  for (const mark of node.marks ?? []) {
    switch (mark.type) {
      case "bold":
        out = <strong>{out}</strong>;
        break;
      case "italic":
        out = <em>{out}</em>;
        break;
      case "underline":
        out = <u>{out}</u>;
        break;
      case "strike":
        out = <s>{out}</s>;
        break;
      case "code":
        out = <code>{out}</code>;
        break;
      case "highlight":
        out = <mark>{out}</mark>;
        break;
      case "subscript":
        out = <sub>{out}</sub>;
        break;
      case "superscript":
        out = <sup>{out}</sup>;
        break;
      case "link": {
        const href = safeUrl(mark.attrs?.href, LINK_PROTOCOLS);
        if (href)
          out = (
            <a href={href} target="_blank" rel="noopener noreferrer">
              {out}
            </a>
          );
        break;
      }
      default:
        break;
    }
  }
  return <span key={key}>{out}</span>;
}

function DocImage({ attrs }: { attrs: Record<string, unknown> }) {
  const { t } = useTranslation("editor");
  const [failed, setFailed] = useState(false);
  const src = safeUrl(attrs.src, FILE_PROTOCOLS);
  const alt = typeof attrs.alt === "string" ? attrs.alt : "";
  if (!src || failed)
    return (
      <figure className="doc-image doc-image-missing">
        <ImageOff size={20} aria-hidden="true" />
        <figcaption>{alt || t("document.imageUnavailable")}</figcaption>
      </figure>
    );
  return (
    <figure className="doc-image">
      <img src={src} alt={alt} loading="lazy" onError={() => setFailed(true)} />
      {typeof attrs.title === "string" && attrs.title && <figcaption>{attrs.title}</figcaption>}
    </figure>
  );
}

function DocAttachment({ attrs }: { attrs: Record<string, unknown> }) {
  const { t, i18n } = useTranslation("editor");
  const name = typeof attrs.filename === "string" && attrs.filename ? attrs.filename : t("document.file");
  const size =
    typeof attrs.sizeBytes === "number" ? formatBytes(attrs.sizeBytes, i18n.resolvedLanguage ?? i18n.language) : null;
  const href = safeUrl(attrs.url, ATTACHMENT_PROTOCOLS);
  const body = (
    <>
      <span className="doc-attachment-icon" aria-hidden="true">
        <Paperclip size={16} />
      </span>
      <span className="doc-attachment-name">{name}</span>
      {size && <span className="doc-attachment-size">{size}</span>}
    </>
  );
  // The name and size sit in a flex row, where the window's accessibility tree drops plain text: the
  // label says them.
  const label = size ? `${name} (${size})` : name;
  return href ? (
    <a
      className="doc-attachment"
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      download={name}
      aria-label={label}
    >
      {body}
    </a>
  ) : (
    <div className="doc-attachment" role="group" aria-label={label}>
      {body}
    </div>
  );
}

function renderNodes(nodes: DocNode[] | undefined, props: DocumentViewProps): ReactNode[] {
  return (nodes ?? []).map((node, index) => renderNode(node, index, props));
}

function renderNode(node: DocNode, key: number, props: DocumentViewProps): ReactNode {
  const children = () => renderNodes(node.content, props);
  const attrs = node.attrs ?? {};
  if (typeof attrs.databaseId === "string" && props.renderDatabase)
    return (
      <div key={key} className="doc-database">
        {props.renderDatabase(attrs.databaseId)}
      </div>
    );
  switch (node.type) {
    case "text":
      return withMarks(node, key);
    case "paragraph":
      return <p key={key}>{node.content?.length ? children() : <br />}</p>;
    case "heading": {
      // The page's title is the only first-level heading; the document's headings sit below it.
      const level = Math.min(Math.max(Number(attrs.level) || 1, 1), 5);
      const Tag = `h${level + 1}` as "h2";
      return (
        <Tag key={key} className={`doc-h${level}`}>
          {children()}
        </Tag>
      );
    }
    case "bulletList":
      return <ul key={key}>{children()}</ul>;
    case "orderedList":
      return (
        <ol key={key} start={typeof attrs.start === "number" ? attrs.start : undefined}>
          {children()}
        </ol>
      );
    case "listItem":
      return <li key={key}>{children()}</li>;
    case "taskList":
      return (
        <ul key={key} className="doc-tasks">
          {children()}
        </ul>
      );
    case "taskItem": {
      const checked = attrs.checked === true;
      return (
        <li key={key} className={checked ? "doc-task done" : "doc-task"}>
          <span
            className="doc-checkbox"
            role="checkbox"
            aria-checked={checked}
            aria-readonly="true"
            aria-disabled="true"
          >
            {checked && <Check size={12} strokeWidth={3} aria-hidden="true" />}
          </span>
          <div>{children()}</div>
        </li>
      );
    }
    case "blockquote":
      return <blockquote key={key}>{children()}</blockquote>;
    case "codeBlock":
      return (
        <pre key={key}>
          <code>{(node.content ?? []).map((n) => n.text ?? "").join("")}</code>
        </pre>
      );
    case "horizontalRule":
      return <hr key={key} />;
    case "hardBreak":
      return <br key={key} />;
    case "image":
      return <DocImage key={key} attrs={attrs} />;
    case "fileAttachment":
      return <DocAttachment key={key} attrs={attrs} />;
    case "table":
      return (
        <div key={key} className="doc-table-wrap">
          <table className="doc-table">
            <tbody>{children()}</tbody>
          </table>
        </div>
      );
    case "tableRow":
      return <tr key={key}>{children()}</tr>;
    case "tableHeader":
      return <th key={key}>{children()}</th>;
    case "tableCell":
      return <td key={key}>{children()}</td>;
    default:
      // A kind this view does not know: its text still shows.
      return node.content ? (
        <div key={key}>{children()}</div>
      ) : typeof node.text === "string" ? (
        withMarks(node, key)
      ) : null;
  }
}

export function DocumentView(props: DocumentViewProps) {
  const { t } = useTranslation("editor");
  const doc = props.doc as DocNode | null | undefined;
  const blocks = doc && Array.isArray(doc.content) ? doc.content : [];
  const empty = blocks.every((block) => block.type === "paragraph" && !block.content?.length);
  if (empty) return <p className="doc-empty muted">{t("document.empty")}</p>;
  return <div className="doc-view">{renderNodes(blocks, props)}</div>;
}
