import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { LoadingSpinner } from "./LoadingSpinner";

/** Spinner while loading, the error's message when failed, else the content. */
export function QueryState({ isLoading, error, children }: { isLoading: boolean; error: unknown; children: ReactNode }) {
  const { t } = useTranslation("common");
  if (isLoading) return <LoadingSpinner />;
  if (error)
    return (
      <p className="form-error" role="alert">
        {t("loadFailed", { message: error instanceof Error ? error.message : String(error) })}
      </p>
    );
  return <>{children}</>;
}
