// The body of a document page: the page editor, loaded on first use (it is the largest part of the front
// end). This is the one slot the page screen gives the body.
//
// Nothing typed is dropped while the body cannot take keys yet (its code still loading, or the page still
// connecting to the collaboration service or its local copy): the loading body is a plain field that holds
// what is typed, and the words go in at the start of the body, the caret after them, once the editor
// takes typing. Enter in the page's title lands there too (`focusStart`).
import { lazy, Suspense, useCallback, useImperativeHandle, useLayoutEffect, useRef, useState, type Ref } from "react";
import { useTranslation } from "react-i18next";
import { LoadingSpinner } from "../../components/LoadingSpinner";
import type { PageRecord } from "../../lib/api/types";
import type { BodyInput } from "../editor/bodyInput";

const PageEditor = lazy(() => import("../editor/PageEditor"));

export interface PageBodyHandle {
  /** Puts the caret at the start of the body, or in the field that holds typing while it loads; false when
   *  the body takes no typing (read-only). */
  focusStart(): boolean;
}

export function PageBody({ page, ref }: { page: PageRecord; ref?: Ref<PageBodyHandle> }) {
  const { t } = useTranslation("editor");
  const [input, setInput] = useState<BodyInput>({ state: "loading" });
  const [held, setHeld] = useState("");
  // The user is typing ahead: the holding field has (or is to take) the keyboard.
  const [ahead, setAhead] = useState(false);
  // The same two, read when the editor reports that it takes typing (in its own frame, not a render).
  const heldNow = useRef("");
  const aheadNow = useRef(false);
  // Counts the requests to put the caret in the holding field (each one moves it there, also when the
  // user was typing ahead already and the keyboard went elsewhere meanwhile).
  const [focusRequest, setFocusRequest] = useState(0);
  const editable = !page.locked_by;

  const hold = useCallback((text: string) => {
    heldNow.current = text;
    setHeld(text);
  }, []);
  const typeAhead = useCallback((on: boolean) => {
    aheadNow.current = on;
    setAhead(on);
  }, []);

  useImperativeHandle(
    ref,
    () => ({
      focusStart() {
        if (input.state === "ready" && input.openStart()) return true;
        if (input.state === "readonly" || !editable) return false;
        // Still loading, or the editor went between its report and this key (a new session, a new
        // editor): the keys are held until the body takes them again.
        typeAhead(true);
        setFocusRequest((n) => n + 1);
        return true;
      },
    }),
    [input, editable, typeAhead],
  );

  // The body takes typing now: what was held goes in at once, before anything is drawn again (so no key
  // falls between the holding field and the editor), and the caret follows when the user was typing.
  const onInput = useCallback(
    (next: BodyInput) => {
      if (next.state === "ready" && (heldNow.current !== "" || aheadNow.current)) {
        if (next.openStart({ text: heldNow.current, focus: aheadNow.current })) {
          hold("");
          typeAhead(false);
        }
      }
      setInput(next);
    },
    [hold, typeAhead],
  );

  const holding = editable ? (
    <HeldTyping
      value={held}
      focus={ahead}
      focusRequest={focusRequest}
      label={t("typeAhead.label")}
      placeholder={t("typeAhead.placeholder")}
      onChange={hold}
      onFocusChange={typeAhead}
    />
  ) : null;

  return (
    <div className="page-body" data-testid="page-body">
      {input.state === "readonly" && held !== "" && (
        <div className="held-typing-kept" role="status">
          <p>{t("typeAhead.kept")}</p>
          <HeldTyping
            value={held}
            focus={false}
            label={t("typeAhead.label")}
            placeholder=""
            onChange={hold}
            onFocusChange={() => {}}
          />
        </div>
      )}
      <Suspense
        fallback={
          <div className="editor-loading" role="status" aria-busy="true">
            {holding}
            <LoadingSpinner />
          </div>
        }
      >
        <PageEditor page={page} onInput={onInput} holding={holding} />
      </Suspense>
    </div>
  );
}

/**
 * The field that holds typing while the body loads. It takes the keyboard when asked (`focus`), also
 * when it is drawn anew in another place of the loading screen, and tells when the user leaves it; its
 * removal (the body became ready) does not count as leaving.
 */
function HeldTyping({
  value,
  focus,
  focusRequest = 0,
  label,
  placeholder,
  onChange,
  onFocusChange,
}: {
  value: string;
  focus: boolean;
  focusRequest?: number;
  label: string;
  placeholder: string;
  onChange(text: string): void;
  onFocusChange(focused: boolean): void;
}) {
  const field = useRef<HTMLTextAreaElement>(null);
  const removing = useRef(false);

  useLayoutEffect(() => {
    const el = field.current;
    if (!focus || !el || document.activeElement === el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, [focus, focusRequest]);

  useLayoutEffect(() => {
    removing.current = false;
    return () => {
      removing.current = true;
    };
  }, []);

  // Grow with the text; empty, it takes the height its place gives it (the whole loading body).
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "";
    if (value !== "") el.style.height = `${Math.max(el.clientHeight, el.scrollHeight)}px`;
  }, [value]);

  return (
    <textarea
      ref={field}
      className="held-typing"
      rows={1}
      value={value}
      aria-label={label}
      placeholder={placeholder}
      data-testid="held-typing"
      onChange={(event) => onChange(event.target.value)}
      onFocus={() => onFocusChange(true)}
      onBlur={() => {
        if (!removing.current) onFocusChange(false);
      }}
    />
  );
}
