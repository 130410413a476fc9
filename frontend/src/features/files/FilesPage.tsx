// The Files page: the signed-in user's storage on the server (usage and the uploaded files), sortable,
// with downloads and deletion. It talks to the server only: deleting a file here leaves any copy in the
// local file cache alone. A file's name and its download button both save the file where the user picks
// (the server hands a file only to the signed-in user, so the window fetches it and writes it to disk);
// the window itself never leaves the app for a file.
import { useEffect, useMemo, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import {
  ArrowDown,
  ArrowUp,
  Download,
  File as FileIcon,
  FileArchive,
  FileAudio,
  FileImage,
  FileVideo,
  FolderOpen,
  Loader2,
  RefreshCw,
  Trash2,
} from "lucide-react";
import { apiClient } from "../../apiClient";
import { LoadingSpinner } from "../../components/LoadingSpinner";
import type { FileRecord } from "../../lib/api/types";
import { formatBytes, formatPercent } from "../../i18n/format";
import { isSafeLink } from "../../lib/urls";
import { userError } from "../../lib/userError";
import { confirmAction } from "../../stores/confirmStore";
import { toast } from "../../stores/toastStore";
import {
  INITIAL_SORT,
  fileKind,
  nextSort,
  sortFiles,
  usageLevel,
  usagePercent,
  type FileKind,
  type SortColumn,
  type SortOrder,
} from "./format";
import { progressPercent, useFileDownloads, type DownloadOutcome, type DownloadProgress } from "./useFileDownloads";
import "./files.css";
import { queryKeys } from "../../lib/queryKeys";

/** How long the note that a file was saved stays: it names the whole path. */
const SAVED_TOAST_MS = 10_000;

const KIND_ICONS: Record<FileKind, typeof FileIcon> = {
  image: FileImage,
  video: FileVideo,
  audio: FileAudio,
  archive: FileArchive,
  document: FileIcon,
};

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === "string" ? error : "";
}

function SortHead({
  column,
  label,
  order,
  onSort,
}: {
  column: SortColumn;
  label: string;
  order: SortOrder;
  onSort(c: SortColumn): void;
}) {
  const { t } = useTranslation("files");
  const active = order.column === column;
  const Arrow = order.direction === "asc" ? ArrowUp : ArrowDown;
  return (
    <th scope="col" aria-sort={active ? (order.direction === "asc" ? "ascending" : "descending") : "none"}>
      <button type="button" className="sort-head" onClick={() => onSort(column)} title={t("sortBy", { column: label })}>
        {label}
        {active && <Arrow size={13} aria-hidden="true" />}
      </button>
    </th>
  );
}

/** The row's download button; while its file downloads, the share already read instead. */
function DownloadButton({
  file,
  progress,
  onClick,
}: {
  file: FileRecord;
  progress?: DownloadProgress;
  onClick(event: { preventDefault(): void }): void;
}) {
  const { t, i18n } = useTranslation("files");
  if (progress) {
    const percent = progressPercent(progress);
    const label = t("downloading", { filename: file.filename });
    return (
      <span
        className="download-progress"
        role="progressbar"
        aria-label={label}
        title={label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent ?? undefined}
      >
        <Loader2 size={14} className="spin" aria-hidden="true" />
        {percent !== null && (
          <span className="download-percent">
            {new Intl.NumberFormat(i18n.resolvedLanguage, { style: "percent" }).format(percent / 100)}
          </span>
        )}
      </span>
    );
  }
  return (
    <button
      type="button"
      className="icon-button"
      onClick={onClick}
      aria-label={t("download", { filename: file.filename })}
      title={t("download", { filename: file.filename })}
    >
      <Download size={15} aria-hidden="true" />
    </button>
  );
}

export default function FilesPage() {
  const { t, i18n } = useTranslation("files");
  const queryClient = useQueryClient();
  const [order, setOrder] = useState<SortOrder>(INITIAL_SORT);
  const [deleting, setDeleting] = useState<string | null>(null);
  const storage = useQuery({ queryKey: queryKeys.storage, queryFn: () => apiClient.getStorage(), retry: false });

  useEffect(() => {
    if (storage.error) toast.error(messageOf(storage.error) || t("loadFailed"));
  }, [storage.error, storage.errorUpdatedAt, t]);

  const files = useMemo(
    () => sortFiles(storage.data?.files ?? [], order, i18n.resolvedLanguage),
    [storage.data, order, i18n.resolvedLanguage],
  );
  const used = Number(storage.data?.used_bytes) || 0;
  const limit = Number(storage.data?.limit_bytes) || 0;
  const percent = usagePercent(used, limit);
  const language = i18n.resolvedLanguage ?? "en";
  const size = (bytes: number) => formatBytes(bytes, language);
  const total = files.reduce((sum, f) => sum + (Number(f.size_bytes) || 0), 0);
  const dateFormat = useMemo(
    () => new Intl.DateTimeFormat(i18n.resolvedLanguage, { year: "numeric", month: "short", day: "numeric" }),
    [i18n.resolvedLanguage],
  );

  const downloads = useFileDownloads({
    save: (url, filename, options) => apiClient.saveFileToDevice(url, filename, options),
    onDone: (file: FileRecord, outcome: DownloadOutcome) => {
      // A whole path takes longer to read than the usual toast stays.
      if (outcome.kind === "saved")
        toast.info(t("saved", { filename: file.filename, path: outcome.path }), undefined, SAVED_TOAST_MS);
      if (outcome.kind === "failed")
        toast.error(
          t("downloadFailed", { filename: file.filename, reason: userError(t, outcome.error, "[FilesPage]") }),
        );
    },
  });
  const download = (file: FileRecord) => (event: { preventDefault(): void }) => {
    event.preventDefault();
    void downloads.start(file);
  };

  async function remove(file: FileRecord) {
    // Asked in the application's one confirmation dialog, always: the file goes from the server for good.
    const ok = await confirmAction({
      title: t("confirmTitle", { filename: file.filename }),
      message: t("confirmMessage"),
      confirmLabel: t("confirmDelete"),
      cancelLabel: t("cancel"),
      danger: true,
    });
    if (!ok) return;
    setDeleting(file.id);
    try {
      await apiClient.deleteFile(file.id);
      toast.info(t("deleted"));
      await queryClient.invalidateQueries({ queryKey: queryKeys.storage });
    } catch (error) {
      console.warn("[FilesPage] delete failed:", error);
      toast.error(messageOf(error) || t("deleteFailed"));
    } finally {
      setDeleting(null);
    }
  }

  const loading = storage.isFetching;
  return (
    <section className="screen files-page">
      <header className="files-header">
        <div>
          <p className="eyebrow">{t("eyebrow")}</p>
          <h1>{t("title")}</h1>
          <p className="muted">{t("description")}</p>
        </div>
        <button type="button" className="button" onClick={() => void storage.refetch()} disabled={loading}>
          <RefreshCw size={15} className={loading ? "spin" : undefined} aria-hidden="true" />
          {t("refresh")}
        </button>
      </header>

      {storage.isLoading ? (
        <div className="files-loading" role="status">
          <LoadingSpinner />
          <p className="muted">{t("loading")}</p>
        </div>
      ) : storage.data ? (
        <>
          <div className="usage-card" data-testid="usage-card">
            <div className="usage-line">
              <span className="usage-label">{t("usage")}</span>
              <span className="usage-amount">
                {size(used)} / {size(limit)}
              </span>
            </div>
            <div
              className="usage-bar"
              role="progressbar"
              aria-label={t("usage")}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={Math.round(percent)}
            >
              <div className={`usage-fill usage-${usageLevel(percent)}`} style={{ width: `${percent}%` }} />
            </div>
            <p className="muted usage-remaining">
              {t("remaining", { size: size(Math.max(limit - used, 0)), percent: formatPercent(percent, language) })}
            </p>
          </div>

          {files.length === 0 ? (
            <div className="files-empty">
              <FolderOpen size={36} aria-hidden="true" />
              <p className="files-empty-title">{t("emptyTitle")}</p>
              <p className="muted">{t("emptyHint")}</p>
            </div>
          ) : (
            <>
              <table className="files-table">
                <thead>
                  <tr>
                    <SortHead
                      column="name"
                      label={t("columns.name")}
                      order={order}
                      onSort={(c) => setOrder(nextSort(order, c))}
                    />
                    <SortHead
                      column="size"
                      label={t("columns.size")}
                      order={order}
                      onSort={(c) => setOrder(nextSort(order, c))}
                    />
                    <SortHead
                      column="created"
                      label={t("columns.uploaded")}
                      order={order}
                      onSort={(c) => setOrder(nextSort(order, c))}
                    />
                    <th scope="col" className="files-actions-head">
                      {t("columns.actions")}
                    </th>
                  </tr>
                </thead>
                <tbody>
                  {files.map((file) => {
                    const Icon = KIND_ICONS[fileKind(file.content_type)];
                    const created = file.created_at ? new Date(file.created_at) : null;
                    return (
                      <tr key={file.id}>
                        <td>
                          <div className="files-name">
                            <Icon size={16} aria-hidden="true" className="files-icon" />
                            {isSafeLink(file.url) ? (
                              <a href={file.url} onClick={download(file)} onAuxClick={download(file)}>
                                {file.filename}
                              </a>
                            ) : (
                              <span>{file.filename}</span>
                            )}
                          </div>
                        </td>
                        <td className="files-size">{size(Number(file.size_bytes) || 0)}</td>
                        <td className="files-date">
                          {created && !Number.isNaN(created.getTime()) ? dateFormat.format(created) : ""}
                        </td>
                        <td className="files-actions">
                          {isSafeLink(file.url) && (
                            <DownloadButton
                              file={file}
                              progress={downloads.progress[file.id]}
                              onClick={download(file)}
                            />
                          )}
                          <button
                            type="button"
                            className="icon-button danger"
                            onClick={() => void remove(file)}
                            disabled={deleting === file.id}
                            aria-label={t("delete", { filename: file.filename })}
                            title={t("delete", { filename: file.filename })}
                          >
                            {deleting === file.id ? (
                              <Loader2 size={15} className="spin" aria-hidden="true" />
                            ) : (
                              <Trash2 size={15} aria-hidden="true" />
                            )}
                          </button>
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
              <p className="muted files-footer">{t("footer", { count: files.length, total: size(total) })}</p>
            </>
          )}
        </>
      ) : null}
    </section>
  );
}
