// A workspace invitation's link: who invites whom to which workspace, then accepting it. Reading the
// invitation needs no session; accepting does, so a signed-out user signs in right here (the invited
// address filled in) and joins in one step. Joining opens the workspace.
import { useState, type FormEvent } from "react";
import { Link, useNavigate, useParams } from "react-router";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { apiClient } from "../../apiClient";
import { LoadingSpinner } from "../../components/LoadingSpinner";
import { HttpError } from "../../lib/api/errors";
import type { InvitationRecord } from "../../lib/api/types";
import { userError, userErrorKey } from "../../lib/userError";
import { toast, useAuthStore, useWorkspaceStore } from "../../stores";
import { AuthCard, Outcome } from "./AuthCard";
import { SignInFields, SignInLinks } from "./SignInFields";
import { queryKeys } from "../../lib/queryKeys";

const ROLES = ["owner", "admin", "member", "viewer"];

/** Why the invitation cannot be read: a sentence, the server's own reason when it gave one. */
function readFailure(t: TFunction, error: unknown): { message: string; reason: string | null; retry: boolean } {
  // The invitation is read straight from the server: a transport failure is the engine's TypeError.
  if (userErrorKey(error) === "errors.unreachable")
    return { message: userError(t, error, "[InvitationPage]"), reason: null, retry: true };
  console.warn("[InvitationPage]", error);
  const text = error instanceof Error ? error.message : "";
  const reason =
    text && text !== "not found" && text !== "Invitation not found" && text !== "invalid link" ? text : null;
  return { message: t("invitation.notFound"), reason, retry: false };
}

/** A refused sign-in shows the server's sentence ("Invalid email or password"), as the sign-in page does. */
function signInFailure(t: TFunction, error: unknown): string {
  if (error instanceof HttpError && error.status < 500) {
    console.warn("[InvitationPage]", error);
    return error.message && !error.message.startsWith("Request failed (HTTP") ? error.message : t("login.failed");
  }
  return userError(t, error, "[InvitationPage]");
}

function roleText(t: TFunction, role: string) {
  return t(`invitation.roles.${ROLES.includes(role) ? role : "member"}`);
}

export default function InvitationPage() {
  const { t } = useTranslation("auth");
  const { token = "" } = useParams();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const user = useAuthStore((s) => s.user);
  const sessionLoading = useAuthStore((s) => s.isLoading);
  const [password, setPassword] = useState("");
  const [email, setEmail] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const invitation = useQuery({
    queryKey: queryKeys.invitation(token),
    queryFn: () => apiClient.getInvitation(token),
    retry: false,
    refetchOnWindowFocus: false,
  });

  if (invitation.isPending)
    return (
      <AuthCard title={t("invitation.title")}>
        <LoadingSpinner />
      </AuthCard>
    );

  if (invitation.isError) {
    const read = readFailure(t, invitation.error);
    return (
      <AuthCard>
        <Outcome
          kind="error"
          title={t("invitation.unusableTitle")}
          actions={
            read.retry ? (
              <button type="button" className="button primary" onClick={() => void invitation.refetch()}>
                {t("common:retry")}
              </button>
            ) : (
              <Link className="button primary" to="/app">
                {t("invitation.goToApp")}
              </Link>
            )
          }
        >
          <p>{read.message}</p>
          {read.reason && <p className="muted">{read.reason}</p>}
          {!read.retry && <p>{t("invitation.askAgain")}</p>}
        </Outcome>
      </AuthCard>
    );
  }

  const found: InvitationRecord = invitation.data;
  const wrongAccount = user !== null && user.email.toLowerCase() !== found.email.toLowerCase();

  const accept = async () => {
    let joined;
    try {
      joined = (await apiClient.acceptInvitation(token)).workspace;
    } catch (error) {
      if (error instanceof HttpError && error.status === 403)
        setFailure(t("invitation.wrongAccount", { email: found.email }));
      else if (error instanceof HttpError && (error.status === 404 || error.status === 410))
        setFailure(`${t("invitation.notFound")} ${t("invitation.askAgain")}`);
      else setFailure(userError(t, error, "[InvitationPage]"));
      return;
    }
    await queryClient.invalidateQueries({ queryKey: queryKeys.workspaces });
    useWorkspaceStore.getState().setCurrent({ id: joined.id, name: joined.name, slug: joined.slug, role: joined.role });
    toast.info(t("invitation.accepted", { workspace: joined.name || found.workspace_name }));
    navigate("/app");
  };

  const run = async (step: () => Promise<void>) => {
    setFailure(null);
    setBusy(true);
    try {
      await step();
    } finally {
      setBusy(false);
    }
  };

  const signInAndAccept = (event: FormEvent) => {
    event.preventDefault();
    void run(async () => {
      try {
        const answer = await apiClient.login(email ?? found.email, password);
        useAuthStore.getState().setUser(answer.user ?? null);
      } catch (error) {
        setFailure(signInFailure(t, error));
        return;
      }
      await accept();
    });
  };

  return (
    <AuthCard title={t("invitation.join", { workspace: found.workspace_name })}>
      <div className="invitation-summary">
        <span className="invitation-avatar" aria-hidden="true">
          {(found.workspace_name || "?").slice(0, 1).toUpperCase()}
        </span>
        <p>
          {found.invited_by_name
            ? t("invitation.invitedBy", {
                inviter: found.invited_by_name,
                email: found.email,
                role: roleText(t, found.role),
              })
            : t("invitation.invitedNoName", { email: found.email, role: roleText(t, found.role) })}
        </p>
      </div>
      {failure && (
        <p className="form-error" role="alert">
          {failure}
        </p>
      )}
      {sessionLoading ? (
        <LoadingSpinner />
      ) : user ? (
        <>
          {wrongAccount ? (
            <p className="form-notice">{t("invitation.otherAccount", { invited: found.email, current: user.email })}</p>
          ) : (
            <p className="signed-in-as">{t("invitation.signedInAs", { email: user.email })}</p>
          )}
          <div className="auth-actions">
            <button type="button" className="button primary" disabled={busy} onClick={() => void run(accept)}>
              {busy ? t("invitation.accepting") : t("invitation.accept")}
            </button>
            <Link className="button" to="/app">
              {t("invitation.later")}
            </Link>
          </div>
        </>
      ) : (
        <>
          <p className="signed-in-as">{t("invitation.signInToAccept")}</p>
          <form onSubmit={signInAndAccept}>
            <SignInFields
              email={email ?? found.email}
              password={password}
              onEmail={setEmail}
              onPassword={setPassword}
              focus="password"
            />
            <button type="submit" className="button primary" disabled={busy}>
              {busy ? t("invitation.accepting") : t("invitation.signInAndJoin")}
            </button>
          </form>
          <SignInLinks />
        </>
      )}
    </AuthCard>
  );
}
