// The application layout: the sidebar beside the routed screen. It reads the user, the workspaces, the
// workspace's pages and the favorites (through the desktop client: the server online, the local cache
// offline), keeps the page on screen visible in the tree, and offers search on Ctrl+K.
import { useEffect, useState } from "react";
import { Outlet, useMatch } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { apiClient } from "../../apiClient";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { useAuthStore, useWorkspaceStore } from "../../stores";
import { usePageTreeStore } from "../../stores/pageTreeStore";
import { favoritesOf, useFavorites, usePageActions, usePageSummaries } from "../pages/pageData";
import { SearchDialog } from "../search/SearchDialog";
import { ancestorsOf } from "../../lib/pageTree";
import { Sidebar } from "./Sidebar";
import "../../components/ui.css";
import "./sidebar.css";
import { queryKeys } from "../../lib/queryKeys";

export default function AppLayout() {
  const sessionUser = useAuthStore((s) => s.user);
  // The sidebar shows the profile as the server has it now (which also keeps the local copy current).
  const profile = useQuery({ queryKey: queryKeys.me, queryFn: () => apiClient.me() });
  const user = profile.data ?? sessionUser;
  const current = useWorkspaceStore((s) => s.current);
  const setWorkspaces = useWorkspaceStore((s) => s.setWorkspaces);
  const setCurrent = useWorkspaceStore((s) => s.setCurrent);
  const expandAll = usePageTreeStore((s) => s.expandAll);
  const [searching, setSearching] = useState(false);

  const workspaces = useQuery({ queryKey: queryKeys.workspaces, queryFn: () => apiClient.listWorkspaces() });
  useEffect(() => {
    if (!workspaces.data) return;
    setWorkspaces(workspaces.data);
    const known = current && workspaces.data.find((w) => w.id === current.id);
    if (!known) setCurrent(workspaces.data[0] ?? null);
    else if (known.name !== current.name) setCurrent(known);
  }, [workspaces.data, current, setWorkspaces, setCurrent]);

  const pages = usePageSummaries(current?.id);
  const favorites = useFavorites();
  const actions = usePageActions();
  const pageMatch = useMatch("/app/page/:pageId");
  const activePageId = pageMatch?.params.pageId ?? null;

  // The page on screen (opened from search, a favorite or a link) is shown in the tree: open its parents.
  useEffect(() => {
    if (!activePageId || !pages.data) return;
    expandAll(ancestorsOf(pages.data, activePageId).map((p) => p.id));
  }, [activePageId, pages.data, expandAll]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "k") {
        event.preventDefault();
        if (current) setSearching(true);
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [current]);

  return (
    <div className="app-layout">
      <Sidebar
        user={user}
        workspaces={workspaces.data ?? []}
        pages={pages.data ?? []}
        pagesLoading={pages.isLoading || (workspaces.isLoading && !current)}
        pagesError={pages.error ?? workspaces.error}
        favorites={favoritesOf(favorites.data, current?.id)}
        activePageId={activePageId}
        actions={actions}
        onSearch={() => current && setSearching(true)}
      />
      <main className="app-content" id="main">
        <Outlet />
      </main>
      {searching && current && (
        <SearchDialog workspaceId={current.id} pages={pages.data ?? []} onClose={() => setSearching(false)} />
      )}
      <ConfirmDialog />
    </div>
  );
}
