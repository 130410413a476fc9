import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { userError } from "../lib/userError";
import { LoadingSpinner } from "./LoadingSpinner";

/** Spinner while loading, a sentence for the failure when failed (the raw error goes to the console), else the content. */
export function QueryState({
  isLoading,
  error,
  children,
}: {
  isLoading: boolean;
  error: unknown;
  children: ReactNode;
}) {
  const { t } = useTranslation("common");
  if (isLoading) return <LoadingSpinner />;
  if (error)
    return (
      <p className="form-error" role="alert">
        {userError(t, error, "[QueryState]")}
      </p>
    );
  return <>{children}</>;
}
