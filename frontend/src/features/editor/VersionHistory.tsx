// The page's version history: the saved versions (newest first) with their kind, author and time, a
// read-only preview of the chosen one, and restoring it (it becomes the page's next content revision,
// which open editors apply).
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQuery } from "@tanstack/react-query";
import { EditorContent, useEditor } from "@tiptap/react";
import { RotateCcw, X } from "lucide-react";
import { apiClient } from "../../apiClient";
import { LoadingSpinner } from "../../components/LoadingSpinner";
import type { PageVersionRecord } from "../../lib/api/types";
import { openExternalUrl } from "../../lib/desktop/opener";
import { userError } from "../../lib/userError";
import { pageExtensions } from "./extensions";
import { queryKeys } from "../../lib/queryKeys";

function VersionPreview({ pageId, versionId }: { pageId: string; versionId: string }) {
  const { t } = useTranslation("editor");
  const version = useQuery({
    queryKey: queryKeys.pageVersion(pageId, versionId),
    queryFn: () => apiClient.getPageVersion(pageId, versionId),
  });
  const editor = useEditor(
    {
      extensions: pageExtensions({ placeholder: "", openLink: openExternalUrl }),
      editable: false,
      content: version.data?.content ?? null,
      editorProps: { attributes: { class: "page-editor-content", "aria-label": t("history.title") } },
    },
    [version.data?.id],
  );
  if (version.isLoading) return <LoadingSpinner />;
  if (version.error)
    return (
      <p className="form-error" role="alert">
        {userError(t, version.error, "[VersionHistory]")}
      </p>
    );
  return <EditorContent editor={editor} className="version-preview-body" />;
}

function versionTitle(
  t: (key: string, options?: Record<string, unknown>) => string,
  version: PageVersionRecord,
): string {
  if (version.label === "offline-copy") return t("history.offlineCopy");
  return version.label ? version.label : t("history.saved");
}

export function VersionHistory({
  pageId,
  onClose,
  onRestored,
}: {
  pageId: string;
  onClose(): void;
  onRestored(): void;
}) {
  const { t, i18n } = useTranslation("editor");
  const versions = useQuery({
    queryKey: queryKeys.pageVersions(pageId),
    queryFn: () => apiClient.listPageVersions(pageId),
  });
  const [chosen, setChosen] = useState<string | null>(null);
  const [restoring, setRestoring] = useState(false);
  const [failed, setFailed] = useState(false);
  const closeButton = useRef<HTMLButtonElement>(null);
  useEffect(() => closeButton.current?.focus(), []);
  useEffect(() => {
    if (!chosen && versions.data && versions.data.length > 0) setChosen(versions.data[0].id);
  }, [chosen, versions.data]);

  const when = (iso: string) => {
    const date = new Date(iso);
    return Number.isNaN(date.getTime())
      ? iso
      : date.toLocaleString(i18n.resolvedLanguage ?? "en", { dateStyle: "medium", timeStyle: "short" });
  };

  const restore = async () => {
    if (!chosen) return;
    setRestoring(true);
    setFailed(false);
    try {
      await apiClient.restorePageVersion(pageId, chosen);
      onRestored();
    } catch (error) {
      console.error("[VersionHistory] restore failed:", error);
      setFailed(true);
    } finally {
      setRestoring(false);
    }
  };

  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        className="version-history"
        role="dialog"
        aria-modal="true"
        aria-labelledby="version-history-title"
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.stopPropagation();
            onClose();
          }
        }}
      >
        <header className="version-history-head">
          <h2 id="version-history-title">{t("history.title")}</h2>
          <button
            ref={closeButton}
            type="button"
            className="editor-icon-button"
            aria-label={t("history.close")}
            title={t("history.close")}
            onClick={onClose}
          >
            <X size={16} />
          </button>
        </header>
        <div className="version-history-body">
          <nav className="version-list" aria-label={t("history.title")}>
            {versions.isLoading && <LoadingSpinner />}
            {versions.error != null && (
              <p className="form-error" role="alert">
                {userError(t, versions.error, "[VersionHistory]")}
              </p>
            )}
            {versions.data?.length === 0 && <p className="muted version-empty">{t("history.empty")}</p>}
            <ul>
              {versions.data?.map((version) => (
                <li key={version.id}>
                  <button
                    type="button"
                    className={`version-item${version.id === chosen ? " on" : ""}`}
                    aria-current={version.id === chosen ? "true" : undefined}
                    onClick={() => setChosen(version.id)}
                  >
                    <span className="version-item-title">{versionTitle(t, version)}</span>
                    <span className="version-item-meta">
                      {version.author_name
                        ? t("history.by", { name: version.author_name })
                        : t("history.unknownAuthor")}
                    </span>
                    <time className="version-item-meta" dateTime={version.created_at}>
                      {when(version.created_at)}
                    </time>
                  </button>
                </li>
              ))}
            </ul>
          </nav>
          <section className="version-preview" aria-live="polite">
            {chosen ? (
              <VersionPreview key={chosen} pageId={pageId} versionId={chosen} />
            ) : (
              <p className="muted">{t("history.pick")}</p>
            )}
          </section>
        </div>
        <footer className="version-history-foot">
          {failed && (
            <p className="form-error" role="alert">
              {t("history.restoreFailed")}
            </p>
          )}
          <button
            type="button"
            className="button primary"
            disabled={!chosen || restoring}
            onClick={() => void restore()}
          >
            <RotateCcw size={14} /> {restoring ? t("history.restoring") : t("history.restore")}
          </button>
        </footer>
      </div>
    </div>
  );
}
