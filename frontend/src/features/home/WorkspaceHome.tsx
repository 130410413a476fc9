import { Link } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../apiClient";
import { QueryState } from "../../components/QueryState";
import { useWorkspaceStore } from "../../stores";

interface Favorite {
  id: string;
  page_id: string;
  page_title: string;
}

export default function WorkspaceHome() {
  const { t } = useTranslation("common");
  const current = useWorkspaceStore((s) => s.current);
  const favorites = useQuery({
    queryKey: ["favorites"],
    queryFn: () => apiClient.listFavorites() as Promise<Favorite[]>,
  });
  return (
    <section className="screen">
      <h1 data-testid="workspace-name">{current?.name ?? ""}</h1>
      <h2>{t("nav.favorites")}</h2>
      <QueryState isLoading={favorites.isLoading} error={favorites.error}>
        {favorites.data && favorites.data.length > 0 ? (
          <ul>
            {favorites.data.map((f) => (
              <li key={f.id}>
                <Link to={`/app/page/${f.page_id}`}>{f.page_title}</Link>
              </li>
            ))}
          </ul>
        ) : (
          <p className="muted">{t("empty")}</p>
        )}
      </QueryState>
    </section>
  );
}
