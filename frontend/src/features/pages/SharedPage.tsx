// A page shared by link, read without signing in: its title and body, and its database when it is a
// database page (or the databases its body shows), all read only and fetched through the link's token.
import { Link, useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { Eye } from "lucide-react";
import { apiClient } from "../../apiClient";
import { LoadingSpinner } from "../../components/LoadingSpinner";
import { Logo } from "../../components/Logo";
import { HttpError } from "../../lib/api/errors";
import { userError } from "../../lib/userError";
import { useAuthStore } from "../../stores";
import { DatabaseTable } from "./DatabaseTable";
import { DocumentView } from "./DocumentView";
import "./document.css";
import { queryKeys } from "../../lib/queryKeys";

/** The link no longer leads to a page (unknown token, page deleted or no longer shared). */
const linkGone = (error: unknown) =>
  (error instanceof HttpError && (error.status === 404 || error.status === 410 || error.status === 403)) ||
  (error instanceof Error && error.message === "invalid link");

function Failure({ error, onRetry }: { error: unknown; onRetry: () => void }) {
  const { t } = useTranslation("editor");
  const gone = linkGone(error);
  if (gone) console.warn("[SharedPage]", error);
  return (
    <div className="shared-failure" role="alert">
      <p>{gone ? t("shared.invalid") : userError(t, error, "[SharedPage]")}</p>
      {!gone && (
        <button type="button" className="button" onClick={onRetry}>
          {t("common:retry")}
        </button>
      )}
    </div>
  );
}

/** A database read through the link: the page's own (`databaseId` null) or one its body shows. */
function SharedDatabase({ token, databaseId }: { token: string; databaseId: string | null }) {
  const bundle = useQuery({
    queryKey: queryKeys.sharedDatabase(token, databaseId),
    retry: false,
    queryFn: async () => {
      const database = databaseId
        ? await apiClient.getSharedDatabase(token, databaseId)
        : await apiClient.getSharedPageDatabase(token);
      const rows = await apiClient.getSharedDatabaseRows(token, database.id);
      return { database, rows };
    },
  });
  if (bundle.isPending) return <LoadingSpinner />;
  if (bundle.isError) return <Failure error={bundle.error} onRetry={() => void bundle.refetch()} />;
  return <DatabaseTable database={bundle.data.database} rows={bundle.data.rows} />;
}

export default function SharedPage() {
  const { t } = useTranslation("editor");
  const { token = "" } = useParams();
  const signedIn = useAuthStore((s) => s.user !== null);
  const shared = useQuery({
    queryKey: queryKeys.shared(token),
    queryFn: () => apiClient.getSharedPage(token),
    retry: false,
  });
  const page = shared.data?.page;
  const sharedBy = shared.data?.shared_by_name ?? "";
  const workspace = shared.data?.workspace_name ?? "";

  return (
    <div className="shared-page">
      <header className="shared-bar">
        <Logo src="/logo-small.png" className="shared-logo" />
        <div className="shared-badge">
          <Eye size={14} aria-hidden="true" />
          <p>{t("shared.badge")}</p>
        </div>
        <span className="shared-gap" />
        <Link className="button" to={signedIn ? "/app" : "/login"}>
          {signedIn ? t("shared.openApp") : t("shared.signIn")}
        </Link>
      </header>
      <article className={page?.page_type === "database" ? "screen shared-article wide" : "screen shared-article"}>
        {shared.isPending && <LoadingSpinner />}
        {shared.isError && (
          <>
            <h1>{t("shared.unavailableTitle")}</h1>
            <Failure error={shared.error} onRetry={() => void shared.refetch()} />
          </>
        )}
        {page && (
          <>
            <h1 data-testid="page-title">
              {page.icon && (
                <span className="shared-icon" aria-hidden="true">
                  {page.icon}
                </span>
              )}
              {page.title || t("untitled")}
            </h1>
            {(sharedBy || workspace) && (
              <p className="shared-meta muted">
                {sharedBy ? t("shared.sharedBy", { name: sharedBy, workspace }) : t("shared.sharedFrom", { workspace })}
              </p>
            )}
            {page.page_type === "database" ? (
              <SharedDatabase token={token} databaseId={null} />
            ) : (
              <DocumentView
                doc={page.content}
                renderDatabase={(id) => <SharedDatabase token={token} databaseId={id} />}
              />
            )}
          </>
        )}
      </article>
    </div>
  );
}
