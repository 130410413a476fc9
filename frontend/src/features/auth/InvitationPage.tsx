import { useState } from "react";
import { useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../apiClient";
import { QueryState } from "../../components/QueryState";

export default function InvitationPage() {
  const { t } = useTranslation("auth");
  const { token = "" } = useParams();
  const [status, setStatus] = useState<string | null>(null);
  const invitation = useQuery({
    queryKey: ["invitation", token],
    queryFn: () => apiClient.getInvitation(token) as Promise<{ workspace_name?: string; email?: string }>,
    retry: false,
  });
  return (
    <div className="auth-page">
      <div className="auth-card">
        <h1>{t("invitation.title")}</h1>
        <QueryState isLoading={invitation.isLoading} error={invitation.error}>
          <p>{invitation.data?.workspace_name}</p>
          <button
            type="button"
            className="button primary"
            onClick={() =>
              apiClient
                .acceptInvitation(token)
                .then(() => setStatus(t("invitation.accepted")))
                .catch((e: Error) => setStatus(e.message))
            }
          >
            {t("invitation.accept")}
          </button>
          {status && <p role="status">{status}</p>}
        </QueryState>
      </div>
    </div>
  );
}
