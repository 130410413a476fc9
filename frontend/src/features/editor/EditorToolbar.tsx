// The editor's formatting bar: headings, marks, lists, task list, quote, code block, divider and link.
// Each button shows whether its format is active at the cursor; the link button opens a small form that
// accepts web and e-mail addresses only.
import { Fragment, useEffect, useRef, useState, type ReactNode } from "react";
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
  Paperclip,
  Quote,
  SquareCode,
  Strikethrough,
} from "lucide-react";
import { linkTargetOf } from "./collabLogic";

interface ToolButtonProps {
  label: string;
  /** Whether the tool is on; an action (not a format) leaves it out and has no pressed state. */
  active?: boolean;
  disabled: boolean;
  onClick(): void;
  children: ReactNode;
}

function ToolButton({ label, active, disabled, onClick, children }: ToolButtonProps) {
  return (
    <button
      type="button"
      className={`editor-tool${active ? " on" : ""}`}
      aria-label={label}
      title={label}
      aria-pressed={active === undefined ? undefined : active}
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

type Chain = ReturnType<Editor["chain"]>;

interface Tool {
  key: string;
  icon: typeof Bold;
  /** The format's name for `isActive` (with attributes), when it has an active state. */
  active?: [string, Record<string, unknown>?];
  command(chain: Chain): Chain;
}

// The buttons in groups; the link button follows them.
const TOOL_GROUPS: Tool[][] = [
  [
    {
      key: "heading1",
      icon: Heading1,
      active: ["heading", { level: 1 }],
      command: (c) => c.toggleHeading({ level: 1 }),
    },
    {
      key: "heading2",
      icon: Heading2,
      active: ["heading", { level: 2 }],
      command: (c) => c.toggleHeading({ level: 2 }),
    },
    {
      key: "heading3",
      icon: Heading3,
      active: ["heading", { level: 3 }],
      command: (c) => c.toggleHeading({ level: 3 }),
    },
  ],
  [
    { key: "bold", icon: Bold, active: ["bold"], command: (c) => c.toggleBold() },
    { key: "italic", icon: Italic, active: ["italic"], command: (c) => c.toggleItalic() },
    { key: "strike", icon: Strikethrough, active: ["strike"], command: (c) => c.toggleStrike() },
    { key: "code", icon: Code, active: ["code"], command: (c) => c.toggleCode() },
  ],
  [
    { key: "bulletList", icon: List, active: ["bulletList"], command: (c) => c.toggleBulletList() },
    { key: "orderedList", icon: ListOrdered, active: ["orderedList"], command: (c) => c.toggleOrderedList() },
    { key: "taskList", icon: ListChecks, active: ["taskList"], command: (c) => c.toggleTaskList() },
  ],
  [
    { key: "quote", icon: Quote, active: ["blockquote"], command: (c) => c.toggleBlockquote() },
    { key: "codeBlock", icon: SquareCode, active: ["codeBlock"], command: (c) => c.toggleCodeBlock() },
    { key: "rule", icon: Minus, command: (c) => c.setHorizontalRule() },
  ],
];

export function EditorToolbar({
  editor,
  disabled,
  onAddFiles,
}: {
  editor: Editor | null;
  disabled: boolean;
  onAddFiles?: () => void;
}) {
  const { t } = useTranslation("editor");
  const [linkOpen, setLinkOpen] = useState(false);
  // Which formats are active at the cursor, re-read on every editor transaction (focus and blur are
  // transactions too). Without the keyboard in the document there is no cursor: nothing shows as on.
  const active = useEditorState({
    editor,
    selector: ({ editor: e }) => {
      const focused = !!e?.isFocused;
      const on: Record<string, boolean> = { link: focused && !!e?.isActive("link") };
      for (const tool of TOOL_GROUPS.flat()) if (tool.active) on[tool.key] = focused && !!e?.isActive(...tool.active);
      return on;
    },
  });
  useEffect(() => {
    if (disabled) setLinkOpen(false);
  }, [disabled]);
  if (!editor) return null;
  const off = disabled || !editor.isEditable;
  const on = active ?? {};

  return (
    <div className="editor-toolbar-wrap">
      <div className="editor-toolbar" role="toolbar" aria-label={t("toolbar.label")}>
        {TOOL_GROUPS.map((group, index) => (
          <Fragment key={index}>
            {index > 0 && <span className="editor-toolbar-sep" aria-hidden="true" />}
            {group.map(({ key, icon: Icon, command }) => (
              <ToolButton
                key={key}
                label={t(`toolbar.${key}`)}
                active={!!on[key]}
                disabled={off}
                onClick={() => command(editor.chain().focus()).run()}
              >
                <Icon size={16} />
              </ToolButton>
            ))}
          </Fragment>
        ))}
        <ToolButton
          label={t("toolbar.link")}
          active={on.link || linkOpen}
          disabled={off}
          onClick={() => setLinkOpen((open) => !open)}
        >
          <Link2 size={16} />
        </ToolButton>
        {onAddFiles && (
          <ToolButton label={t("toolbar.file")} disabled={off} onClick={onAddFiles}>
            <Paperclip size={16} />
          </ToolButton>
        )}
      </div>
      {linkOpen && !off && <LinkForm editor={editor} onClose={() => setLinkOpen(false)} />}
    </div>
  );
}
