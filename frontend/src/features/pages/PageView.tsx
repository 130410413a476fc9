// A page: its title and the text of its body, or the table of a database page. The body is a JSON
// document; it is walked and rendered as React text, never inserted as HTML.
import { lazy, Suspense } from "react";
import { useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../apiClient";
import { LoadingSpinner } from "../../components/LoadingSpinner";
import { QueryState } from "../../components/QueryState";

const DatabaseView = lazy(() => import("../databases/DatabaseView"));

interface DocNode {
  type?: string;
  text?: string;
  content?: DocNode[];
}

function textOf(node: DocNode | null | undefined): string {
  if (!node) return "";
  if (typeof node.text === "string") return node.text;
  return (node.content ?? []).map(textOf).join("");
}

function blocksOf(content: unknown): string[] {
  if (!content || typeof content !== "object") return [];
  const doc = content as DocNode;
  return (doc.content ?? []).map(textOf);
}

export default function PageView() {
  const { t } = useTranslation("editor");
  const { pageId = "" } = useParams();
  const page = useQuery({
    queryKey: ["page", pageId],
    queryFn: () => apiClient.getPage(pageId),
  });
  return (
    <article className="screen page-view">
      <QueryState isLoading={page.isLoading} error={page.error}>
        <h1 data-testid="page-title">
          {page.data?.icon ? `${page.data.icon} ` : ""}
          {page.data?.title || t("untitled")}
        </h1>
        {page.data?.page_type === "database" ? (
          <Suspense fallback={<LoadingSpinner />}>
            <DatabaseView page={page.data} />
          </Suspense>
        ) : (
          blocksOf(page.data?.content).map((text, index) => <p key={index}>{text}</p>)
        )}
      </QueryState>
    </article>
  );
}
