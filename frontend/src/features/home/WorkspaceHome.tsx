// The workspace home: the favorites, the pages at the top level of the workspace, and the actions to
// start a new page or database.
import { memo, startTransition, useDeferredValue, useEffect, useMemo, useState } from "react";
import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import { Database, FileText, Plus, Star } from "lucide-react";
import { QueryState } from "../../components/QueryState";
import type { PageSummaryRecord } from "../../lib/api/types";
import { useAuthStore, useWorkspaceStore } from "../../stores";
import { PageIcon } from "../../components/PageIcon";
import { favoriteShown, favoritesOf, useFavorites, usePageActions, usePageSummaries } from "../pages/pageData";
import { buildPageTree } from "../../lib/pageTree";
import "../../components/ui.css";
import "./home.css";

/** Rows of the pages' list drawn at first; a longer list gets the rest a slice a frame, so that no single
 *  task lays out hundreds of rows. */
const FIRST_ROWS = 30;
const MORE_ROWS = 35;

export default function WorkspaceHome() {
  const { t } = useTranslation("sidebar");
  const current = useWorkspaceStore((s) => s.current);
  const user = useAuthStore((s) => s.user);
  const pages = usePageSummaries(current?.id);
  const favorites = useFavorites();
  const actions = usePageActions();
  const shownFavorites = favoritesOf(favorites.data, current?.id);
  const byId = new Map((pages.data ?? []).map((p) => [p.id, p]));
  // The list follows the pages a step behind: a new list (hundreds of pages at sign-in) is drawn in
  // slices between the browser's frames instead of in the one task that brought it; until the first one
  // is drawn the section shows that it is loading. Built once per list: the screen also renders again
  // for changes that leave the list as it is.
  const listed = useDeferredValue(pages.data);
  const top = useMemo(() => buildPageTree<PageSummaryRecord>(listed ?? []), [listed]);
  const firstName = (user?.name || "").split(/\s+/)[0];
  const [drawnRows, setDrawnRows] = useState(FIRST_ROWS);
  useEffect(() => {
    if (drawnRows >= top.length) return;
    const frame = requestAnimationFrame(() => startTransition(() => setDrawnRows((count) => count + MORE_ROWS)));
    return () => cancelAnimationFrame(frame);
  }, [drawnRows, top.length]);

  return (
    <section className="screen home" aria-labelledby="home-title">
      <header className="home-head">
        <h1 id="home-title" data-testid="home-title">
          {current?.name ?? ""}
        </h1>
        {firstName && <p className="muted">{t("home.welcome", { name: firstName })}</p>}
        <div className="home-actions">
          <button
            type="button"
            className="button primary"
            onClick={() => void actions.createPage(null)}
            disabled={!current}
          >
            <Plus size={15} /> {t("newPage")}
          </button>
          <button
            type="button"
            className="button"
            onClick={() => void actions.createDatabase(null)}
            disabled={!current}
          >
            <Database size={15} /> {t("newDatabase")}
          </button>
        </div>
      </header>

      <section className="home-section" aria-labelledby="home-favorites">
        <h2 id="home-favorites" aria-label={t("common:nav.favorites")}>
          <Star size={15} aria-hidden="true" /> {t("common:nav.favorites")}
        </h2>
        <QueryState isLoading={favorites.isLoading} error={favorites.error}>
          {shownFavorites.length === 0 ? (
            <p className="empty-note muted">{t("home.noFavorites")}</p>
          ) : (
            <ul className="card-grid" data-testid="home-favorites">
              {shownFavorites.map((favorite) => {
                const shown = favoriteShown(favorite, byId);
                return (
                  <li key={favorite.id}>
                    <Link className="page-card" to={`/app/page/${favorite.page_id}`}>
                      <PageIcon page={shown} size={20} />
                      <span className="page-card-title">{shown.title || t("editor:untitled")}</span>
                    </Link>
                  </li>
                );
              })}
            </ul>
          )}
        </QueryState>
      </section>

      <section className="home-section" aria-labelledby="home-pages">
        <h2 id="home-pages" aria-label={t("pages")}>
          <FileText size={15} aria-hidden="true" /> {t("pages")}
        </h2>
        <QueryState
          isLoading={
            pages.isLoading || (!current && !pages.error) || (listed === undefined && pages.data !== undefined)
          }
          error={pages.error}
        >
          {top.length === 0 ? (
            <div className="empty-card">
              <p>{t("noPages")}</p>
              <button type="button" className="button primary" onClick={() => void actions.createPage(null)}>
                <Plus size={15} /> {t("newPage")}
              </button>
            </div>
          ) : (
            <ul className="page-rows" data-testid="home-pages">
              {top.slice(0, drawnRows).map(({ page, children }) => (
                <PageRow
                  key={page.id}
                  page={page}
                  title={page.title || t("editor:untitled")}
                  subpages={children.length > 0 ? t("home.subpages", { count: children.length }) : null}
                />
              ))}
            </ul>
          )}
        </QueryState>
      </section>
    </section>
  );
}

/** One top-level page of the list; it renders again only when its page or what it shows changes (its
 *  texts come from the list, which looks them up once instead of each row holding a translation hook). */
const PageRow = memo(function PageRow({
  page,
  title,
  subpages,
}: {
  page: PageSummaryRecord;
  title: string;
  subpages: string | null;
}) {
  return (
    <li>
      <Link className="page-row" to={`/app/page/${page.id}`}>
        <PageIcon page={page} size={17} />
        <span className="page-row-title">{title}</span>
        {subpages && <span className="page-row-meta muted">{subpages}</span>}
      </Link>
    </li>
  );
});
