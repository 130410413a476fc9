// A page: its title, then its body in the page editor (loaded on first use: it is the largest part of the
// front end).
import { lazy, Suspense } from "react";
import { useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../apiClient";
import { LoadingSpinner } from "../../components/LoadingSpinner";
import { QueryState } from "../../components/QueryState";

const PageEditor = lazy(() => import("../editor/PageEditor"));

export default function PageView() {
  const { t } = useTranslation("editor");
  const { pageId = "" } = useParams();
  const page = useQuery({ queryKey: ["page", pageId], queryFn: () => apiClient.getPage(pageId) });
  return (
    <article className="screen page-view">
      <QueryState isLoading={page.isLoading} error={page.error}>
        <h1 data-testid="page-title">
          {page.data?.icon ? `${page.data.icon} ` : ""}
          {page.data?.title || t("untitled")}
        </h1>
        {page.data && (
          <Suspense fallback={<LoadingSpinner />}>
            <PageEditor page={page.data} />
          </Suspense>
        )}
      </QueryState>
    </article>
  );
}
