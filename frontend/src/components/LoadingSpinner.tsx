import { useTranslation } from "react-i18next";

export function LoadingSpinner() {
  const { t } = useTranslation("common");
  return (
    <div className="loading-spinner" role="status" aria-label={t("loading")}>
      <div className="loading-spinner-circle" />
    </div>
  );
}
