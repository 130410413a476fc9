// The sidebar: the workspace switcher, search, the main places (Home, Files, Settings, Administration
// for admins), the favorites and the page tree, the sync status panel above the footer, and the footer
// with the user's avatar (the sync status dot on its corner) and sign-out. Collapsed, it is a narrow
// column of icons with the status dot in a row of its own.
import { useDeferredValue, useState } from "react";
import { NavLink, useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import {
  ChevronDown,
  ChevronsLeft,
  ChevronsRight,
  Database,
  FilePlus,
  Folder,
  Home,
  LogOut,
  MoreHorizontal,
  Plus,
  Search,
  Settings,
  Shield,
  StarOff,
  ExternalLink,
} from "lucide-react";
import type { FavoriteRecord, PageSummaryRecord, UserRecord, WorkspaceRecord } from "../../lib/api/types";
import { Menu, anchorBelow, type MenuAnchor } from "../../components/Menu";
import { LoadingSpinner } from "../../components/LoadingSpinner";
import { IconButton } from "../../components/IconButton";
import { useLayoutStore } from "../../stores";
import { userError } from "../../lib/userError";
import { SyncStatusDot, SyncStatusPanel } from "../sync/SyncStatusIndicator";
import { favoriteShown, type PageActions } from "../pages/pageData";
import { PageIcon } from "../../components/PageIcon";
import { PAGE_DRAG_TYPE, PageTree } from "./PageTree";
import { WorkspaceSwitcher } from "./WorkspaceSwitcher";
import { useSignOut } from "./useSignOut";

export interface SidebarProps {
  user: UserRecord | null;
  workspaces: WorkspaceRecord[];
  pages: PageSummaryRecord[];
  pagesLoading: boolean;
  pagesError: unknown;
  favorites: FavoriteRecord[];
  activePageId: string | null;
  actions: PageActions;
  onSearch(): void;
}

export function Sidebar(props: SidebarProps) {
  const { t } = useTranslation("sidebar");
  const collapsed = useLayoutStore((s) => s.sidebarCollapsed);
  const setCollapsed = useLayoutStore((s) => s.setSidebarCollapsed);
  const signOut = useSignOut();
  const { user } = props;
  const shortcut = t("keys.search");

  const nav = [
    { to: "/app", end: true, icon: <Home size={16} />, label: t("common:nav.home") },
    { to: "/app/files", end: false, icon: <Folder size={16} />, label: t("common:nav.files") },
    { to: "/app/settings", end: false, icon: <Settings size={16} />, label: t("common:nav.settings") },
    ...(user?.is_admin
      ? [{ to: "/app/admin", end: false, icon: <Shield size={16} />, label: t("common:nav.admin") }]
      : []),
  ];

  return (
    <aside className={`sidebar${collapsed ? " collapsed" : ""}`} aria-label={t("label")} data-testid="sidebar">
      <div className="sidebar-top">
        <WorkspaceSwitcher workspaces={props.workspaces} collapsed={collapsed} />
        <IconButton label={collapsed ? t("expand") : t("collapse")} onClick={() => setCollapsed(!collapsed)}>
          {collapsed ? <ChevronsRight size={16} /> : <ChevronsLeft size={16} />}
        </IconButton>
      </div>

      <nav className="sidebar-nav" aria-label={t("places")}>
        <button
          type="button"
          className="nav-item search-button"
          onClick={props.onSearch}
          aria-keyshortcuts="Control+K"
          title={collapsed ? `${t("search")} (${shortcut})` : undefined}
          aria-label={t("search")}
        >
          <Search size={16} aria-hidden="true" />
          {!collapsed && (
            <>
              <span className="nav-label">{t("search")}</span>
              <kbd>{shortcut}</kbd>
            </>
          )}
        </button>
        {nav.map((item) => (
          <NavLink
            key={item.to}
            to={item.to}
            end={item.end}
            className="nav-item"
            title={collapsed ? item.label : undefined}
            aria-label={collapsed ? item.label : undefined}
          >
            {item.icon}
            {!collapsed && <span className="nav-label">{item.label}</span>}
          </NavLink>
        ))}
        {collapsed && (
          <button
            type="button"
            className="nav-item"
            aria-label={t("newPage")}
            title={t("newPage")}
            onClick={() => void props.actions.createPage(null)}
          >
            <FilePlus size={16} />
          </button>
        )}
      </nav>

      {!collapsed && <SidebarSections {...props} />}
      {collapsed && <div className="sidebar-spacer" />}

      <div className="sidebar-sync-panel">
        <SyncStatusPanel />
      </div>
      {collapsed && (
        <div className="sidebar-sync-row">
          <SyncStatusDot />
        </div>
      )}
      <UserFooter user={user} collapsed={collapsed} onSignOut={() => void signOut()} />
    </aside>
  );
}

function SidebarSections({ pages, pagesLoading, pagesError, favorites, activePageId, actions }: SidebarProps) {
  const { t } = useTranslation("sidebar");
  const navigate = useNavigate();
  const [favoritesOpen, setFavoritesOpen] = useState(true);
  const [addMenu, setAddMenu] = useState<MenuAnchor | null>(null);
  const [favoriteMenu, setFavoriteMenu] = useState<{ pageId: string; anchor: MenuAnchor } | null>(null);
  const [topDrop, setTopDrop] = useState(false);
  const favoriteIds = new Set(favorites.map((f) => f.page_id));
  const byId = new Map(pages.map((p) => [p.id, p]));
  // The tree follows the list a step behind: a new list (hundreds of pages at sign-in) is drawn in
  // slices between the browser's frames instead of in the one task that brought it. Until the first
  // list is drawn, the tree shows that it is loading (not that there are no pages).
  const treePages = useDeferredValue(pages);
  const treeLoading = pagesLoading || (treePages !== pages && treePages.length === 0);

  // Dropping a dragged page on the "Pages" heading or the free space under the tree: to the top level.
  const topLevelDrop = {
    onDragOver: (event: React.DragEvent) => {
      if (!event.dataTransfer.types.includes(PAGE_DRAG_TYPE)) return;
      event.preventDefault();
      setTopDrop(true);
    },
    onDragLeave: () => setTopDrop(false),
    onDrop: (event: React.DragEvent) => {
      event.preventDefault();
      setTopDrop(false);
      const id = event.dataTransfer.getData(PAGE_DRAG_TYPE);
      if (id) void actions.movePage(id, null);
    },
  };

  return (
    <div className="sidebar-scroll" data-scroll-area="">
      {favorites.length > 0 && (
        <section className="sidebar-section" aria-labelledby="favorites-heading">
          <button
            type="button"
            className="section-heading"
            id="favorites-heading"
            // Named as written: the heading is shown in capitals, which WebKit would read out as such.
            aria-label={t("common:nav.favorites")}
            aria-expanded={favoritesOpen}
            onClick={() => setFavoritesOpen(!favoritesOpen)}
          >
            <ChevronDown size={12} className={favoritesOpen ? "" : "turned"} aria-hidden="true" />
            {t("common:nav.favorites")}
          </button>
          {favoritesOpen && (
            <ul className="favorite-list" data-testid="favorites">
              {favorites.map((favorite) => {
                const shown = favoriteShown(favorite, byId);
                return (
                  <li key={favorite.id}>
                    <NavLink
                      to={`/app/page/${favorite.page_id}`}
                      className="nav-item favorite-item"
                      onContextMenu={(event) => {
                        event.preventDefault();
                        setFavoriteMenu({ pageId: favorite.page_id, anchor: { x: event.clientX, y: event.clientY } });
                      }}
                    >
                      <PageIcon page={shown} size={15} />
                      <span className="nav-label">{shown.title || t("editor:untitled")}</span>
                    </NavLink>
                  </li>
                );
              })}
            </ul>
          )}
        </section>
      )}

      <section className="sidebar-section pages-section" aria-labelledby="pages-heading">
        <div className={`section-row${topDrop ? " drop-target" : ""}`} {...topLevelDrop}>
          <h2 className="section-heading static" id="pages-heading" aria-label={t("pages")}>
            {t("pages")}
          </h2>
          <IconButton
            small
            label={t("addMenu")}
            aria-haspopup="menu"
            aria-expanded={addMenu !== null}
            onClick={(event) => setAddMenu(anchorBelow(event.currentTarget))}
          >
            <MoreHorizontal size={14} />
          </IconButton>
          <IconButton small label={t("newPage")} onClick={() => void actions.createPage(null)} data-testid="new-page">
            <Plus size={14} />
          </IconButton>
        </div>
        {treeLoading && treePages.length === 0 ? (
          <LoadingSpinner />
        ) : pagesError && pages.length === 0 ? (
          <p className="sidebar-note error" role="alert">
            {userError(t, pagesError, "[sidebar]")}
          </p>
        ) : pages.length === 0 ? (
          <div className="sidebar-empty">
            <p>{t("noPages")}</p>
            <button type="button" className="button small" onClick={() => void actions.createPage(null)}>
              <Plus size={14} /> {t("newPage")}
            </button>
          </div>
        ) : (
          <PageTree pages={treePages} favoriteIds={favoriteIds} activePageId={activePageId} actions={actions} />
        )}
        <div className={`tree-drop-space${topDrop ? " drop-target" : ""}`} {...topLevelDrop} />
      </section>

      {addMenu && (
        <Menu
          label={t("addMenu")}
          anchor={addMenu}
          onClose={() => setAddMenu(null)}
          items={[
            {
              id: "page",
              label: t("newPage"),
              icon: <FilePlus size={14} />,
              onSelect: () => void actions.createPage(null),
            },
            {
              id: "database",
              label: t("newDatabase"),
              icon: <Database size={14} />,
              onSelect: () => void actions.createDatabase(null),
            },
          ]}
        />
      )}
      {favoriteMenu && (
        <Menu
          label={t("menu.label")}
          anchor={favoriteMenu.anchor}
          onClose={() => setFavoriteMenu(null)}
          items={[
            {
              id: "open",
              label: t("menu.open"),
              icon: <ExternalLink size={14} />,
              onSelect: () => navigate(`/app/page/${favoriteMenu.pageId}`),
            },
            {
              id: "unfavorite",
              label: t("menu.removeFavorite"),
              icon: <StarOff size={14} />,
              onSelect: () => void actions.setFavorite(favoriteMenu.pageId, false),
            },
          ]}
        />
      )}
    </div>
  );
}

function UserFooter({
  user,
  collapsed,
  onSignOut,
}: {
  user: UserRecord | null;
  collapsed: boolean;
  onSignOut(): void;
}) {
  const { t } = useTranslation("sidebar");
  const name = user?.name || user?.email || "";
  return (
    <div className="sidebar-footer">
      <span className="avatar-wrap">
        <span className="avatar" aria-hidden="true" title={collapsed ? name : undefined}>
          {(name || "?").slice(0, 1).toUpperCase()}
        </span>
        {!collapsed && <SyncStatusDot />}
      </span>
      {!collapsed && (
        // Blocks, not spans: WebKitGTK's accessibility tree drops the text of plain span items of a flex row.
        <div className="user-text">
          <div className="user-name" data-testid="user-name">
            {user?.name || user?.email}
          </div>
          {user?.name && user.email && <div className="user-email">{user.email}</div>}
        </div>
      )}
      <IconButton label={t("common:nav.signOut")} onClick={onSignOut}>
        <LogOut size={15} />
      </IconButton>
    </div>
  );
}
