// Sign-out: signing out clears this device's local data, so changes the server has not received yet
// are lost with it (queued changes and page text only this device holds). When there are any, the user
// is told how many and asked first.
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../apiClient";
import { useAuthStore } from "../../stores";
import { confirmAction } from "../../stores/confirmStore";

/** The number of unsent changes, or null when it cannot be read (the caller then warns without a number). */
export async function countUnsentChanges(): Promise<number | null> {
  try {
    return await apiClient.unsentChangeCount();
  } catch (error) {
    console.warn("[sync] could not count unsent changes:", error);
    return null;
  }
}

export function useSignOut(): () => Promise<void> {
  const { t } = useTranslation("sidebar");
  const logout = useAuthStore((s) => s.logout);
  const navigate = useNavigate();
  return async () => {
    const unsent = await countUnsentChanges();
    if (unsent !== 0) {
      const ok = await confirmAction({
        title: t("signOut.title"),
        message: unsent === null ? t("signOut.unknown") : t("signOut.unsent", { count: unsent }),
        details: [t("signOut.lost")],
        confirmLabel: t("signOut.confirm"),
        cancelLabel: t("cancel"),
        danger: true,
      });
      if (!ok) return;
    }
    apiClient.forgetUnsentPageText();
    await logout();
    navigate("/login", { replace: true });
  };
}
