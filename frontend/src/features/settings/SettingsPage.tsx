// Settings: appearance (theme, language), pages (default width, spell check, confirmation before
// deleting, first day of the week), image compression for uploads, this device's local data (clear it),
// the account, and what this build is (server, version, update state).
import { useEffect, useState, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { HardDrive, Info, Image, LogOut, Palette, FileText, User } from "lucide-react";
import { apiClient } from "../../apiClient";
import { API_BASE_URL } from "../../config";
import { useUpdatePhase, type UpdatePhase } from "../../hooks/useDesktopUpdate";
import { useOnline } from "../../hooks/useOnline";
import { LANGUAGE_KEY, switchLanguage } from "../../i18n";
import {
  IMAGE_COMPRESSION_LEVELS,
  readImageCompression,
  writeImageCompression,
  type ImageCompressionLevel,
} from "../../lib/imageCompression";
import { userError } from "../../lib/userError";
import { toast, useAuthStore, useLayoutStore } from "../../stores";
import { confirmAction } from "../../stores/confirmStore";
import type { Theme } from "../../stores/layoutStore";
import { PAGE_WIDTHS, pageWidthOf } from "../pages/pageWidth";
import { countUnsentChanges, useSignOut } from "../sidebar/useSignOut";
import "../../components/ui.css";
import "./settings.css";
import { queryKeys } from "../../lib/queryKeys";

const LANGUAGE_NAMES: Record<string, string> = { en: "English", fr: "Français", de: "Deutsch" };

function Section({ icon, title, children }: { icon: ReactNode; title: string; children: ReactNode }) {
  const id = `settings-${title.replace(/\W+/g, "-").toLowerCase()}`;
  return (
    <section className="settings-section" aria-labelledby={id}>
      <h2 id={id}>
        {icon}
        {title}
      </h2>
      <div className="settings-card">{children}</div>
    </section>
  );
}

function Row({
  label,
  description,
  control,
  htmlFor,
}: {
  label: string;
  description?: string;
  control: ReactNode;
  htmlFor?: string;
}) {
  return (
    <div className="settings-row">
      <div className="settings-text">
        {htmlFor ? <label htmlFor={htmlFor}>{label}</label> : <div className="settings-label">{label}</div>}
        {description && <p className="settings-description">{description}</p>}
      </div>
      <div className="settings-control">{control}</div>
    </div>
  );
}

function Switch({ id, checked, onChange }: { id: string; checked: boolean; onChange(on: boolean): void }) {
  return (
    <input
      id={id}
      type="checkbox"
      role="switch"
      className="switch"
      checked={checked}
      onChange={(event) => onChange(event.target.checked)}
    />
  );
}

export default function SettingsPage() {
  const { t, i18n } = useTranslation("settings");
  const layout = useLayoutStore();
  const user = useAuthStore((s) => s.user);
  const signOut = useSignOut();
  const [compression, setCompression] = useState<ImageCompressionLevel>(readImageCompression);
  const [chosenLanguage, setChosenLanguage] = useState<string | null>(null);
  const themes: Theme[] = ["system", "light", "dark"];

  return (
    <div className="screen settings" data-testid="settings">
      <h1>{t("title")}</h1>

      <Section icon={<Palette size={16} aria-hidden="true" />} title={t("appearance")}>
        <Row
          label={t("theme")}
          control={
            <div className="segmented" role="radiogroup" aria-label={t("theme")}>
              {themes.map((value) => (
                <label key={value} className={layout.theme === value ? "on" : ""}>
                  <input
                    type="radio"
                    name="theme"
                    value={value}
                    checked={layout.theme === value}
                    onChange={() => layout.setTheme(value)}
                  />
                  {t(`themes.${value}`)}
                </label>
              ))}
            </div>
          }
        />
        <Row
          label={t("language")}
          htmlFor="settings-language"
          control={
            <select
              id="settings-language"
              className="select"
              value={chosenLanguage ?? i18n.resolvedLanguage}
              onChange={(event) => {
                // The screens change once the new language's texts are in; the choice shows at once.
                const language = event.target.value;
                setChosenLanguage(language);
                localStorage.setItem(LANGUAGE_KEY, language);
                void switchLanguage(language)
                  .catch((error: unknown) => console.error("[settings] language switch failed:", error))
                  .finally(() => setChosenLanguage(null));
              }}
            >
              {Object.entries(LANGUAGE_NAMES).map(([code, name]) => (
                <option key={code} value={code}>
                  {name}
                </option>
              ))}
            </select>
          }
        />
      </Section>

      <Section icon={<FileText size={16} aria-hidden="true" />} title={t("pages")}>
        <Row
          label={t("defaultPageWidth")}
          description={t("defaultPageWidthHint")}
          htmlFor="settings-width"
          control={
            <select
              id="settings-width"
              className="select"
              value={pageWidthOf(layout.defaultPageWidth)}
              onChange={(event) => layout.setDefaultPageWidth(event.target.value)}
            >
              {PAGE_WIDTHS.map((value) => (
                <option key={value} value={value}>
                  {t(`editor:width.${value}`)}
                </option>
              ))}
            </select>
          }
        />
        <Row
          label={t("spellcheck")}
          description={t("spellcheckHint")}
          htmlFor="settings-spellcheck"
          control={<Switch id="settings-spellcheck" checked={layout.spellcheck} onChange={layout.setSpellcheck} />}
        />
        <Row
          label={t("confirmDelete")}
          description={t("confirmDeleteHint")}
          htmlFor="settings-confirm-delete"
          control={
            <Switch
              id="settings-confirm-delete"
              checked={layout.confirmBeforeDelete}
              onChange={layout.setConfirmBeforeDelete}
            />
          }
        />
        <Row
          label={t("weekStart")}
          description={t("weekStartHint")}
          htmlFor="settings-week"
          control={
            <Switch id="settings-week" checked={layout.startWeekOnMonday} onChange={layout.setStartWeekOnMonday} />
          }
        />
      </Section>

      <Section icon={<Image size={16} aria-hidden="true" />} title={t("images")}>
        <Row
          label={t("compression.label")}
          description={t(`compression.hint.${compression}`)}
          htmlFor="settings-compression"
          control={
            <select
              id="settings-compression"
              className="select"
              value={compression}
              onChange={(event) => {
                const level = event.target.value as ImageCompressionLevel;
                writeImageCompression(level);
                setCompression(level);
              }}
            >
              {IMAGE_COMPRESSION_LEVELS.map((level) => (
                <option key={level} value={level}>
                  {t(`compression.levels.${level}`)}
                </option>
              ))}
            </select>
          }
        />
      </Section>

      <LocalDataSection />

      <Section icon={<User size={16} aria-hidden="true" />} title={t("account")}>
        <Row
          label={user?.name || user?.email || ""}
          description={user?.name ? user.email : undefined}
          control={
            <button type="button" className="button" onClick={() => void signOut()}>
              <LogOut size={14} /> {t("common:nav.signOut")}
            </button>
          }
        />
      </Section>

      <AboutSection />
    </div>
  );
}

function LocalDataSection() {
  const { t } = useTranslation("settings");
  const queryClient = useQueryClient();
  const online = useOnline();
  const [busy, setBusy] = useState(false);
  const unsent = useQuery({
    queryKey: queryKeys.unsentChanges,
    queryFn: () => apiClient.unsentChangeCount(),
    staleTime: 0,
  });

  const clear = async () => {
    const count = await countUnsentChanges();
    const details = [
      count === null
        ? t("localData.unsentUnknown")
        : count > 0
          ? t("localData.unsentLost", { count })
          : t("localData.nothingUnsent"),
    ];
    if (!online) details.push(t("localData.offlineWarning"));
    const ok = await confirmAction({
      title: t("localData.confirmTitle"),
      message: t("localData.confirmMessage"),
      details,
      confirmLabel: t("localData.clear"),
      cancelLabel: t("sidebar:cancel"),
      danger: true,
    });
    if (!ok) return;
    setBusy(true);
    try {
      await apiClient.clearLocalData();
      toast.info(t("localData.cleared"));
      await queryClient.invalidateQueries();
    } catch (error) {
      toast.error(userError(t, error, "[settings]"));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Section icon={<HardDrive size={16} aria-hidden="true" />} title={t("localData.title")}>
      <Row
        label={t("localData.clear")}
        description={
          unsent.data
            ? `${t("localData.description")} ${t("localData.unsentNow", { count: unsent.data })}`
            : t("localData.description")
        }
        control={
          <button type="button" className="button danger-outline" onClick={() => void clear()} disabled={busy}>
            {t("localData.clear")}
          </button>
        }
      />
    </Section>
  );
}

function updateText(t: (key: string, options?: Record<string, unknown>) => string, phase: UpdatePhase | null): string {
  if (!phase) return t("about.update.unknown");
  switch (phase.phase) {
    case "checking":
      return t("about.update.checking");
    case "upToDate":
      return t("about.update.upToDate");
    case "available":
      return t("about.update.available", { version: phase.version });
    case "downloading": {
      const percent = phase.total ? Math.round((phase.downloaded / phase.total) * 100) : null;
      return percent === null
        ? t("about.update.downloading", { version: phase.version })
        : t("about.update.downloadingPercent", { version: phase.version, percent });
    }
    case "installing":
      return t("about.update.installing", { version: phase.version });
    case "ready":
      return t("about.update.ready", { version: phase.version });
    case "failed":
      return phase.stage === "check" ? t("about.update.checkFailed") : t("about.update.downloadFailed");
  }
}

function AboutSection() {
  const { t } = useTranslation("settings");
  const phase = useUpdatePhase();
  useEffect(() => {
    if (phase?.phase === "failed") console.warn("[settings] update failed:", phase.stage, phase.message);
  }, [phase]);
  return (
    <Section icon={<Info size={16} aria-hidden="true" />} title={t("about.title")}>
      <Row
        label={t("about.server")}
        description={t("about.serverHint")}
        control={
          <code className="value" data-testid="server-url">
            {API_BASE_URL}
          </code>
        }
      />
      <Row
        label={t("about.version")}
        control={
          <div className="value" data-testid="app-version">
            {__APP_VERSION__}
          </div>
        }
      />
      <Row
        label={t("about.updates")}
        control={
          <div className="value" data-testid="update-state">
            {updateText(t, phase)}
          </div>
        }
      />
    </Section>
  );
}
