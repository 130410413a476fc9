import { useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { apiClient } from "../../apiClient";
import { QueryState } from "../../components/QueryState";

export default function SharedPage() {
  const { token = "" } = useParams();
  const shared = useQuery({
    queryKey: ["shared", token],
    queryFn: () => apiClient.getSharedPage(token) as Promise<{ title?: string; page?: { title?: string } }>,
  });
  return (
    <article className="screen page-view">
      <QueryState isLoading={shared.isLoading} error={shared.error}>
        <h1>{shared.data?.page?.title ?? shared.data?.title}</h1>
      </QueryState>
    </article>
  );
}
