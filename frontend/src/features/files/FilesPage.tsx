import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../apiClient";
import { QueryState } from "../../components/QueryState";

// Only web and local-file links are followed; anything else is shown as plain text.
const SAFE_LINK = /^(https?:|tamri-local:)/i;

interface Storage {
  used_bytes?: number;
  files?: Array<{ id?: string; filename?: string; url?: string; size?: number }>;
}

export default function FilesPage() {
  const { t } = useTranslation("files");
  const storage = useQuery({ queryKey: ["storage"], queryFn: () => apiClient.getStorage() as Promise<Storage> });
  return (
    <section className="screen">
      <h1>{t("title")}</h1>
      <QueryState isLoading={storage.isLoading} error={storage.error}>
        <p>{t("used", { bytes: storage.data?.used_bytes ?? 0 })}</p>
        <ul>
          {(storage.data?.files ?? []).map((file, index) => (
            <li key={file.id ?? index}>
              {file.url && SAFE_LINK.test(file.url) ? (
                <a href={file.url} target="_blank" rel="noopener noreferrer">
                  {file.filename ?? file.url}
                </a>
              ) : (
                <span>{file.filename ?? file.url}</span>
              )}
            </li>
          ))}
        </ul>
      </QueryState>
    </section>
  );
}
