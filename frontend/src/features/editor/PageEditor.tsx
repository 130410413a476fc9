// The page editor: the body of a document page as a rich-text editor bound to the page's collaborative
// document (other users' edits and carets live, the local store keeping it offline), with its
// formatting bar, a saving indicator, the loading skeleton while the page connects, the read-only banner
// when live editing is unavailable, and the merge banner after edits made offline were merged with
// someone else's. Loaded lazily with the page screen: it is the largest part of the front end.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useQueryClient } from "@tanstack/react-query";
import { EditorContent, useEditor } from "@tiptap/react";
import { ySyncPluginKey } from "@tiptap/y-tiptap";
import { Clock, CloudOff, Lock, TriangleAlert } from "lucide-react";
import { apiClient } from "../../apiClient";
import type { PageContent, PageRecord } from "../../lib/api/types";
import { openExternalUrl } from "../../lib/desktop/opener";
import { toast, useAuthStore, useLayoutStore } from "../../stores";
import { openBodyStart, type BodyInput } from "./bodyInput";
import { cursorColorFor, otherAuthor } from "./collabLogic";
import type { OfflineMerge } from "./collabSession";
import { EditorToolbar } from "./EditorToolbar";
import { insertFileNodes, pageExtensions, sessionEditor, takeWaitingFileNodes } from "./extensions";
import { addFilesToPage, pickFiles } from "../files/editorFiles";
import { usePageCollaboration } from "./usePageCollaboration";
import { VersionHistory } from "./VersionHistory";
import "./editor.css";
import { queryKeys } from "../../lib/queryKeys";

/** After this long in "connecting" a line tells the user the page is still loading. */
export const CONNECTING_NOTICE_DELAY_MS = 3_000;
/** The saving indicator reads "saved" this long after the last edit. */
const SAVED_AFTER_MS = 700;

interface MergeNotice {
  pageId: string;
  versionId: string;
  author: string | null;
}

export interface PageEditorProps {
  page: PageRecord;
  /** Told whether the body takes typing (and how to put the caret at its start) whenever that changes. */
  onInput?(input: BodyInput): void;
  /** The field that holds typing: shown above the document until the editor takes typing. */
  holding?: ReactNode;
}

export default function PageEditor({ page, onInput, holding }: PageEditorProps) {
  const { t } = useTranslation("editor");
  const user = useAuthStore((s) => s.user);
  const spellcheck = useLayoutStore((s) => s.spellcheck);
  const pageWidth = useLayoutStore((s) => s.pageWidth);
  const queryClient = useQueryClient();
  const editable = !page.locked_by;
  const [merge, setMerge] = useState<MergeNotice | null>(null);
  const [restoring, setRestoring] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [saveStatus, setSaveStatus] = useState<"idle" | "saving" | "saved" | "savedLocally">("idle");
  const [stillLoading, setStillLoading] = useState(false);
  const openPageId = useRef(page.id);
  openPageId.current = page.id;
  const userId = user?.id;

  useEffect(() => {
    setMerge(null);
    setHistoryOpen(false);
    setSaveStatus("idle");
  }, [page.id]);

  const reload = useCallback(
    () => queryClient.invalidateQueries({ queryKey: queryKeys.page(openPageId.current) }),
    [queryClient],
  );

  // An offline copy that differs from the merged document: keep it as a version, name who else edited.
  const onOfflineMerge = useCallback(
    async ({ pageId, offlineContent, savedAt }: OfflineMerge) => {
      let versionId: string;
      try {
        versionId = (await apiClient.createPageVersion(pageId, { content: offlineContent, label: "offline-copy" })).id;
      } catch (error) {
        console.error("Failed to snapshot the pre-merge offline copy:", error);
        toast.error(t("merge.snapshotFailed"));
        throw error;
      }
      let author: string | null = null;
      try {
        author = otherAuthor(await apiClient.listPageVersions(pageId), userId, savedAt);
      } catch {
        // the banner names nobody
      }
      if (openPageId.current === pageId) setMerge({ pageId, versionId, author });
    },
    [t, userId],
  );

  const savedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // Without the service an edit counts as saved once its offline copy is written.
  const onCopiedAside = useCallback(() => {
    clearTimeout(savedTimer.current);
    setSaveStatus("savedLocally");
  }, []);
  const collab = usePageCollaboration(page, editable, onOfflineMerge, onCopiedAside);
  const { session, state } = collab;
  const linkUp = collab.runs && collab.connected;
  const plainReady = useRef(false);
  useEffect(() => () => clearTimeout(savedTimer.current), []);
  const markSaving = () => {
    setSaveStatus("saving");
    clearTimeout(savedTimer.current);
    if (linkUp) savedTimer.current = setTimeout(() => setSaveStatus("saved"), SAVED_AFTER_MS);
  };

  const caretUser = useMemo(
    () => ({ name: user?.name || "Anonymous", color: cursorColorFor(userId) }),
    [user?.name, userId],
  );

  const canEdit = editable && state === "ready";

  // The toolbar's file button: the picked files go in at the cursor, as a paste would put them.
  const addFiles = () => {
    if (!editor) return;
    const insert = insertFileNodes(editor, page.id);
    void pickFiles().then((files) => addFilesToPage(files, null, { workspaceId: page.workspace_id, insert }));
  };

  const editor = useEditor(
    {
      extensions: pageExtensions({
        placeholder: t("placeholder"),
        openLink: openExternalUrl,
        collab: session ? { doc: session.doc, provider: session.provider, user: caretUser } : null,
        workspaceId: page.workspace_id,
        pageId: page.id,
        taskCheckboxLabel: t("taskDone"),
      }),
      content: session ? undefined : (page.content ?? undefined),
      editable: false,
      editorProps: {
        attributes: {
          class: "page-editor-content",
          spellcheck: spellcheck ? "true" : "false",
          "aria-label": t("contentLabel"),
        },
      },
      onCreate: ({ editor: created }) => {
        if (session) {
          session.start(sessionEditor(created));
        } else {
          plainReady.current = false;
          requestAnimationFrame(() => (plainReady.current = true));
        }
      },
      onUpdate: ({ editor: current, transaction }) => {
        // Changes that arrive through the document (other users, the local store) are not edits here.
        if ((transaction.getMeta(ySyncPluginKey) as { isChangeOrigin?: boolean } | undefined)?.isChangeOrigin) return;
        if (!current.isEditable) return;
        const content = () => current.getJSON() as PageContent;
        if (session) {
          if (!session.acceptsEdits) return;
          session.edited(content);
        } else {
          if (!plainReady.current) return;
          collab.savePlainCopy(content);
        }
        markSaving();
      },
    },
    [session],
  );

  // Without a collaborative document the editor follows the page record's body.
  useEffect(() => {
    if (!editor || session || editor.isDestroyed) return;
    const next = page.content ?? { type: "doc", content: [] };
    if (JSON.stringify(editor.getJSON()) !== JSON.stringify(next))
      editor.commands.setContent(next, { emitUpdate: false });
  }, [editor, session, page.content]);

  // Back in touch with the service: what was kept on this device is synced now.
  useEffect(() => {
    if (linkUp) setSaveStatus((status) => (status === "savedLocally" ? "saved" : status));
  }, [linkUp]);

  useEffect(() => {
    if (editor && !editor.isDestroyed && editor.isEditable !== canEdit) editor.setEditable(canEdit, false);
  }, [editor, canEdit]);

  // Tell the page screen when the body takes typing: the editor is editable and its edits are passed on
  // (from the frame after the page turned ready), so words put in then are kept like typed ones.
  const onInputRef = useRef(onInput);
  onInputRef.current = onInput;
  const [takesTyping, setTakesTyping] = useState(false);
  useEffect(() => {
    const report = (input: BodyInput) => onInputRef.current?.(input);
    setTakesTyping(false);
    if (!editable || state === "degraded") {
      report({ state: "readonly" });
      return;
    }
    report({ state: "loading" });
    if (!editor || !canEdit) return;
    let frame = 0;
    const check = () => {
      if (editor.isDestroyed) return;
      const passedOn = session ? session.acceptsEdits : plainReady.current;
      if (!passedOn || !editor.isEditable) {
        frame = requestAnimationFrame(check);
        return;
      }
      report({ state: "ready", openStart: (options) => openBodyStart(editor, options) });
      setTakesTyping(true);
    };
    check();
    return () => {
      cancelAnimationFrame(frame);
      setTakesTyping(false);
      report({ state: "loading" });
    };
  }, [editor, editable, state, canEdit, session]);

  // Files uploaded while the page's editor could not take them go in once it takes typing again.
  useEffect(() => {
    if (!takesTyping || !editor || editor.isDestroyed) return;
    for (const nodes of takeWaitingFileNodes(page.id)) insertFileNodes(editor, page.id)(nodes, null);
  }, [takesTyping, editor, page.id]);

  useEffect(() => {
    setStillLoading(false);
    if (state !== "connecting") return;
    const timer = setTimeout(() => setStillLoading(true), CONNECTING_NOTICE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [state, page.id, session]);

  const restoreOfflineCopy = async () => {
    if (!merge) return;
    setRestoring(true);
    try {
      await apiClient.restorePageVersion(merge.pageId, merge.versionId);
      await reload();
      setMerge(null);
      toast.info(t("merge.restored"));
    } catch (error) {
      console.error("Failed to restore the offline copy:", error);
      toast.error(t("merge.restoreFailed"));
    } finally {
      setRestoring(false);
    }
  };

  const offline = collab.runs && !linkUp && state === "ready";
  const statusText =
    saveStatus === "saving"
      ? t("status.saving")
      : offline
        ? saveStatus === "savedLocally"
          ? t("status.savedLocally")
          : t("status.offline")
        : saveStatus === "saved"
          ? t("status.saved")
          : saveStatus === "savedLocally"
            ? t("status.savedLocally")
            : "";
  const connecting = state === "connecting";
  // The body does not take typing yet: the field that holds it is shown.
  const holdsKeys = editable && state !== "degraded" && !takesTyping;

  return (
    <div className={`page-editor editor-width-${pageWidth}`} data-testid="page-editor" data-collab-state={state}>
      {merge && merge.pageId === page.id && (
        <div className="editor-banner editor-banner-merge" role="status" data-testid="merge-banner">
          <p>{merge.author ? t("merge.named", { name: merge.author }) : t("merge.unnamed")}</p>
          <div className="editor-banner-actions">
            <button type="button" className="button small" onClick={() => setHistoryOpen(true)}>
              {t("merge.review")}
            </button>
            <button
              type="button"
              className="button small primary"
              disabled={restoring}
              onClick={() => void restoreOfflineCopy()}
            >
              {restoring ? t("merge.restoring") : t("merge.restore")}
            </button>
            <button type="button" className="button small" onClick={() => setMerge(null)}>
              {t("merge.dismiss")}
            </button>
          </div>
        </div>
      )}
      {state === "degraded" && (
        <div className="editor-banner editor-banner-degraded" role="status" data-testid="degraded-banner">
          <TriangleAlert size={16} aria-hidden="true" />
          <p>{t("degraded.message")}</p>
          <div className="editor-banner-actions">
            <button type="button" className="button small" onClick={collab.retry}>
              {t("degraded.retry")}
            </button>
          </div>
        </div>
      )}
      {!editable && (
        <p className="editor-note">
          <Lock size={14} aria-hidden="true" /> {t("locked")}
        </p>
      )}

      <div className="editor-bar">
        <EditorToolbar editor={editor} disabled={!canEdit} onAddFiles={addFiles} />
        <div className="editor-meta">
          <span className="editor-status" role="status" aria-live="polite" data-testid="save-status">
            {offline && <CloudOff size={13} aria-hidden="true" />}
            {statusText}
          </span>
          <button type="button" className="editor-text-button" onClick={() => setHistoryOpen(true)}>
            <Clock size={13} aria-hidden="true" /> {t("history.title")}
          </button>
        </div>
      </div>

      {/* The loading body: the field that holds typing lies over the skeleton, so a click anywhere on the
          loading body puts the caret there. The field keeps its place from the first frame until the
          editor takes typing, so it keeps the keyboard meanwhile. */}
      {(connecting || holdsKeys) && (
        <div className="editor-loading-area">
          {holdsKeys && holding}
          {connecting && (
            <div
              className="editor-skeleton"
              role="status"
              aria-busy="true"
              aria-label={t("connecting.label")}
              data-testid="editor-skeleton"
            >
              <span className="editor-skeleton-line wide" />
              <span className="editor-skeleton-line" />
              <span className="editor-skeleton-line short" />
              {stillLoading && <p className="editor-skeleton-notice">{t("connecting.still")}</p>}
            </div>
          )}
        </div>
      )}
      <div className="editor-surface" hidden={connecting}>
        <EditorContent editor={editor} />
      </div>

      {historyOpen && (
        <VersionHistory
          pageId={page.id}
          onClose={() => setHistoryOpen(false)}
          onRestored={() => {
            setHistoryOpen(false);
            void reload();
            toast.info(t("history.restored"));
          }}
        />
      )}
    </div>
  );
}
