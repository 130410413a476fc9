// The administration page (for administrators): the service's figures as cards, each named in the
// interface's language and written with its number format. Figures the page has no name for keep the
// service's own key as their name.
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { BarChart3, Database, FileText, Folder, HardDrive, LayoutGrid, Users, type LucideIcon } from "lucide-react";
import { apiClient } from "../../apiClient";
import { QueryState } from "../../components/QueryState";
import { formatBytes, formatNumber } from "../../i18n/format";
import "./admin.css";
import { queryKeys } from "../../lib/queryKeys";

/** The figures the page names, in the order it shows them; a key ending in "_bytes" is a size. */
const KNOWN: Record<string, LucideIcon> = {
  users: Users,
  workspaces: LayoutGrid,
  pages: FileText,
  databases: Database,
  files: Folder,
  storage_bytes: HardDrive,
};

export interface AdminFigure {
  key: string;
  value: string;
  known: boolean;
}

/** The answer's figures as shown: named ones first in their order, then the others; only numbers and texts. */
export function adminFigures(stats: unknown, language: string): AdminFigure[] {
  if (!stats || typeof stats !== "object" || Array.isArray(stats)) return [];
  const order = Object.keys(KNOWN);
  return Object.entries(stats as Record<string, unknown>)
    .filter(([, value]) => typeof value === "number" || typeof value === "string")
    .sort(([a], [b]) => {
      const [ia, ib] = [order.indexOf(a), order.indexOf(b)];
      return (ia < 0 ? order.length : ia) - (ib < 0 ? order.length : ib);
    })
    .map(([key, value]) => ({
      key,
      known: key in KNOWN,
      value:
        typeof value === "number"
          ? key.endsWith("_bytes")
            ? formatBytes(value, language)
            : formatNumber(value, language)
          : String(value),
    }));
}

export default function AdminPage() {
  const { t, i18n } = useTranslation("admin");
  const stats = useQuery({ queryKey: queryKeys.adminStats, queryFn: () => apiClient.getAdminStats() });
  const figures = adminFigures(stats.data, i18n.resolvedLanguage ?? "en");
  return (
    <section className="screen admin-page">
      <header className="admin-header">
        <p className="eyebrow">{t("eyebrow")}</p>
        <h1>{t("title")}</h1>
        <p className="muted">{t("description")}</p>
      </header>
      <section className="admin-section" aria-labelledby="admin-stats">
        <h2 id="admin-stats">
          <BarChart3 size={16} aria-hidden="true" />
          {t("stats")}
        </h2>
        <QueryState isLoading={stats.isLoading} error={stats.error}>
          {figures.length === 0 ? (
            <p className="muted">{t("noStats")}</p>
          ) : (
            <dl className="admin-figures" data-testid="admin-figures">
              {figures.map(({ key, value, known }) => {
                const Icon = KNOWN[key] ?? BarChart3;
                return (
                  <div key={key} className="admin-figure">
                    <dt>
                      <Icon size={15} aria-hidden="true" />
                      {known ? t(`figures.${key}`) : key}
                    </dt>
                    <dd>{value}</dd>
                  </div>
                );
              })}
            </dl>
          )}
        </QueryState>
      </section>
    </section>
  );
}
