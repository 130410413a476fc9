// A page: its title and its body, shown read only. The body is a JSON document; it is walked and
// rendered as React elements and text, never inserted as HTML.
import { useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../apiClient";
import { QueryState } from "../../components/QueryState";
import { DocumentView } from "./DocumentView";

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
        <DocumentView doc={page.data?.content} />
      </QueryState>
    </article>
  );
}
