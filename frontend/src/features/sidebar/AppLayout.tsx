// The application layout: a sidebar with the workspace's pages and the user, the routed screen beside it.
import { useEffect } from "react";
import { NavLink, Outlet, useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { FileText, Folder, Home, LogOut, Settings, Shield } from "lucide-react";
import { apiClient } from "../../apiClient";
import type { UserRecord } from "../../lib/api/client";
import { useAuthStore, useWorkspaceStore } from "../../stores";
import type { Workspace } from "../../stores/workspaceStore";
import { SyncStatusDot, SyncStatusPanel } from "../sync/SyncStatusIndicator";

interface PageItem {
  id: string;
  title: string;
  icon?: string;
}

export default function AppLayout() {
  const { t } = useTranslation("common");
  const navigate = useNavigate();
  const sessionUser = useAuthStore((s) => s.user);
  // The sidebar shows the profile as the server has it now (which also keeps the local copy current).
  const profile = useQuery({ queryKey: ["me"], queryFn: () => apiClient.me() as Promise<UserRecord> });
  const user = profile.data ?? sessionUser;
  const logout = useAuthStore((s) => s.logout);
  const current = useWorkspaceStore((s) => s.current);
  const setWorkspaces = useWorkspaceStore((s) => s.setWorkspaces);
  const setCurrent = useWorkspaceStore((s) => s.setCurrent);

  const workspaces = useQuery({
    queryKey: ["workspaces"],
    queryFn: () => apiClient.listWorkspaces() as Promise<Workspace[]>,
  });
  useEffect(() => {
    if (!workspaces.data) return;
    setWorkspaces(workspaces.data);
    if (!current || !workspaces.data.some((w) => w.id === current.id)) setCurrent(workspaces.data[0] ?? null);
  }, [workspaces.data, current, setWorkspaces, setCurrent]);

  const pages = useQuery({
    queryKey: ["pages", current?.id],
    enabled: Boolean(current),
    queryFn: () => apiClient.listPageSummaries(current!.id) as Promise<PageItem[]>,
  });

  return (
    <div className="app-layout">
      <aside className="sidebar">
        <div className="sidebar-user">
          <span className="avatar-wrap">
            <span className="avatar" aria-hidden="true">
              {(user?.name || user?.email || "?").slice(0, 1).toUpperCase()}
            </span>
            <SyncStatusDot />
          </span>
          {/* A block, not a span: WebKitGTK's accessibility tree drops the text of plain span items of a flex row. */}
          <div className="user-name" data-testid="user-name">
            {user?.name || user?.email}
          </div>
        </div>
        {workspaces.data && workspaces.data.length > 1 && (
          <select
            aria-label="Workspace"
            value={current?.id ?? ""}
            onChange={(e) => setCurrent(workspaces.data!.find((w) => w.id === e.target.value) ?? null)}
          >
            {workspaces.data.map((w) => (
              <option key={w.id} value={w.id}>
                {w.name}
              </option>
            ))}
          </select>
        )}
        <nav>
          <NavLink to="/app" end>
            <Home size={15} /> {t("nav.home")}
          </NavLink>
          <h3>{t("nav.pages")}</h3>
          <ul className="page-list" data-testid="page-list">
            {(pages.data ?? []).map((page) => (
              <li key={page.id}>
                <NavLink to={`/app/page/${page.id}`}>
                  <FileText size={14} /> {page.title || t("editor:untitled")}
                </NavLink>
              </li>
            ))}
          </ul>
          <NavLink to="/app/files">
            <Folder size={15} /> {t("nav.files")}
          </NavLink>
          <NavLink to="/app/settings">
            <Settings size={15} /> {t("nav.settings")}
          </NavLink>
          {user?.is_admin && (
            <NavLink to="/app/admin">
              <Shield size={15} /> {t("nav.admin")}
            </NavLink>
          )}
        </nav>
        <SyncStatusPanel />
        <button
          type="button"
          className="button sidebar-logout"
          onClick={() => void logout().then(() => navigate("/login", { replace: true }))}
        >
          <LogOut size={14} /> {t("nav.signOut")}
        </button>
      </aside>
      <main className="app-content">
        <Outlet />
      </main>
    </div>
  );
}
