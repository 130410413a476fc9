// The editor's formatting bar: headings, marks, lists, task list, quote, code block, divider and link.
// Each button shows whether its format is active at the cursor; the link button opens a small form that
// accepts web and e-mail addresses only.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useEditorState, type Editor } from "@tiptap/react";
import {
  Bold,
  Code,
  Heading1,
  Heading2,
  Heading3,
  Italic,
  Link2,
  List,
  ListChecks,
  ListOrdered,
  Minus,
  Quote,
  SquareCode,
  Strikethrough,
} from "lucide-react";
import { linkTargetOf } from "./collabLogic";

interface ToolButtonProps {
  label: string;
  active?: boolean;
  disabled: boolean;
  onClick(): void;
  children: ReactNode;
}

function ToolButton({ label, active = false, disabled, onClick, children }: ToolButtonProps) {
  return (
    <button
      type="button"
      className={`editor-tool${active ? " on" : ""}`}
      aria-label={label}
      title={label}
      aria-pressed={active}
      disabled={disabled}
      // Keep the selection in the document while the button is pressed.
      onMouseDown={(event) => event.preventDefault()}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

function LinkForm({ editor, onClose }: { editor: Editor; onClose(): void }) {
  const { t } = useTranslation("editor");
  const current = (editor.getAttributes("link").href as string | undefined) ?? "";
  const [text, setText] = useState(current);
  const [invalid, setInvalid] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);

  const apply = () => {
    const href = linkTargetOf(text);
    if (!href) {
      setInvalid(true);
      return;
    }
    editor.chain().focus().extendMarkRange("link").setLink({ href }).run();
    onClose();
  };
  const remove = () => {
    editor.chain().focus().extendMarkRange("link").unsetLink().run();
    onClose();
  };
  return (
    <form
      className="editor-link-form"
      onSubmit={(event) => {
        event.preventDefault();
        apply();
      }}
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          editor.commands.focus();
          onClose();
        }
      }}
    >
      <input
        ref={input}
        type="text"
        inputMode="url"
        aria-label={t("link.label")}
        placeholder={t("link.placeholder")}
        value={text}
        aria-invalid={invalid}
        onChange={(event) => {
          setText(event.target.value);
          setInvalid(false);
        }}
      />
      <button type="submit" className="button primary small">
        {t("link.apply")}
      </button>
      {current && (
        <button type="button" className="button small" onClick={remove}>
          {t("link.remove")}
        </button>
      )}
      <button
        type="button"
        className="button small"
        onClick={() => {
          editor.commands.focus();
          onClose();
        }}
      >
        {t("link.cancel")}
      </button>
      {invalid && (
        <p className="editor-link-error" role="alert">
          {t("link.invalid")}
        </p>
      )}
    </form>
  );
}

export function EditorToolbar({ editor, disabled }: { editor: Editor | null; disabled: boolean }) {
  const { t } = useTranslation("editor");
  const [linkOpen, setLinkOpen] = useState(false);
  const active = useEditorState({
    editor,
    selector: ({ editor: e }) =>
      e
        ? {
            h1: e.isActive("heading", { level: 1 }),
            h2: e.isActive("heading", { level: 2 }),
            h3: e.isActive("heading", { level: 3 }),
            bold: e.isActive("bold"),
            italic: e.isActive("italic"),
            strike: e.isActive("strike"),
            code: e.isActive("code"),
            bulletList: e.isActive("bulletList"),
            orderedList: e.isActive("orderedList"),
            taskList: e.isActive("taskList"),
            quote: e.isActive("blockquote"),
            codeBlock: e.isActive("codeBlock"),
            link: e.isActive("link"),
          }
        : null,
  });
  useEffect(() => {
    if (disabled) setLinkOpen(false);
  }, [disabled]);
  if (!editor) return null;
  const off = disabled || !editor.isEditable;
  const run = (command: (chain: ReturnType<Editor["chain"]>) => ReturnType<Editor["chain"]>) => () =>
    command(editor.chain().focus()).run();
  const on = active ?? ({} as Record<string, boolean>);

  return (
    <div className="editor-toolbar-wrap">
      <div className="editor-toolbar" role="toolbar" aria-label={t("toolbar.label")}>
        <ToolButton label={t("toolbar.heading1")} active={on.h1} disabled={off} onClick={run((c) => c.toggleHeading({ level: 1 }))}>
          <Heading1 size={16} />
        </ToolButton>
        <ToolButton label={t("toolbar.heading2")} active={on.h2} disabled={off} onClick={run((c) => c.toggleHeading({ level: 2 }))}>
          <Heading2 size={16} />
        </ToolButton>
        <ToolButton label={t("toolbar.heading3")} active={on.h3} disabled={off} onClick={run((c) => c.toggleHeading({ level: 3 }))}>
          <Heading3 size={16} />
        </ToolButton>
        <span className="editor-toolbar-sep" aria-hidden="true" />
        <ToolButton label={t("toolbar.bold")} active={on.bold} disabled={off} onClick={run((c) => c.toggleBold())}>
          <Bold size={16} />
        </ToolButton>
        <ToolButton label={t("toolbar.italic")} active={on.italic} disabled={off} onClick={run((c) => c.toggleItalic())}>
          <Italic size={16} />
        </ToolButton>
        <ToolButton label={t("toolbar.strike")} active={on.strike} disabled={off} onClick={run((c) => c.toggleStrike())}>
          <Strikethrough size={16} />
        </ToolButton>
        <ToolButton label={t("toolbar.code")} active={on.code} disabled={off} onClick={run((c) => c.toggleCode())}>
          <Code size={16} />
        </ToolButton>
        <span className="editor-toolbar-sep" aria-hidden="true" />
        <ToolButton label={t("toolbar.bulletList")} active={on.bulletList} disabled={off} onClick={run((c) => c.toggleBulletList())}>
          <List size={16} />
        </ToolButton>
        <ToolButton label={t("toolbar.orderedList")} active={on.orderedList} disabled={off} onClick={run((c) => c.toggleOrderedList())}>
          <ListOrdered size={16} />
        </ToolButton>
        <ToolButton label={t("toolbar.taskList")} active={on.taskList} disabled={off} onClick={run((c) => c.toggleTaskList())}>
          <ListChecks size={16} />
        </ToolButton>
        <span className="editor-toolbar-sep" aria-hidden="true" />
        <ToolButton label={t("toolbar.quote")} active={on.quote} disabled={off} onClick={run((c) => c.toggleBlockquote())}>
          <Quote size={16} />
        </ToolButton>
        <ToolButton label={t("toolbar.codeBlock")} active={on.codeBlock} disabled={off} onClick={run((c) => c.toggleCodeBlock())}>
          <SquareCode size={16} />
        </ToolButton>
        <ToolButton label={t("toolbar.rule")} disabled={off} onClick={run((c) => c.setHorizontalRule())}>
          <Minus size={16} />
        </ToolButton>
        <ToolButton label={t("toolbar.link")} active={on.link || linkOpen} disabled={off} onClick={() => setLinkOpen((open) => !open)}>
          <Link2 size={16} />
        </ToolButton>
      </div>
      {linkOpen && !off && <LinkForm editor={editor} onClose={() => setLinkOpen(false)} />}
    </div>
  );
}
