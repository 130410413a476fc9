import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../apiClient";
import { QueryState } from "../../components/QueryState";

export default function AdminPage() {
  const { t } = useTranslation("admin");
  const stats = useQuery({
    queryKey: ["admin-stats"],
    queryFn: () => apiClient.getAdminStats() as Promise<Record<string, unknown>>,
  });
  return (
    <section className="screen">
      <h1>{t("title")}</h1>
      <h2>{t("stats")}</h2>
      <QueryState isLoading={stats.isLoading} error={stats.error}>
        <dl className="stats">
          {Object.entries(stats.data ?? {}).map(([key, value]) => (
            <div key={key}>
              <dt>{key}</dt>
              <dd>{typeof value === "object" ? JSON.stringify(value) : String(value)}</dd>
            </div>
          ))}
        </dl>
      </QueryState>
    </section>
  );
}
