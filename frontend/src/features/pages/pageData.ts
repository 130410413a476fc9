// The workspace's pages and favorites as the screens read them (through the desktop client: the server
// online, the local cache offline), and the page actions every screen offers: create, rename, move,
// change icon or width, favourite, delete. Each action keeps the shown lists current at once, then
// reads them again; a failure becomes a sentence in a toast.
import { useCallback, useMemo } from "react";
import { useMatch, useNavigate } from "react-router";
import { useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../apiClient";
import type { FavoriteRecord, PagePatch, PageRecord, PageSummaryRecord } from "../../lib/api/types";
import { userError } from "../../lib/userError";
import { confirmAction } from "../../stores/confirmStore";
import { useLayoutStore, useWorkspaceStore, toast } from "../../stores";
import { usePageTreeStore } from "../../stores/pageTreeStore";
import { ancestorsOf, descendantIds, movePatch } from "../../lib/pageTree";
import { queryKeys } from "../../lib/queryKeys";

/** The workspace's pages without their bodies (what the tree, the home and the breadcrumbs show). */
export function usePageSummaries(workspaceId: string | undefined) {
  return useQuery({
    queryKey: queryKeys.pages(workspaceId),
    enabled: Boolean(workspaceId),
    queryFn: () => apiClient.listPageSummaries(workspaceId!),
  });
}

export function useFavorites() {
  return useQuery({ queryKey: queryKeys.favorites, queryFn: () => apiClient.listFavorites() });
}

/** The favorites of one workspace (a favorite made offline for an uncached page has no workspace id). */
export function favoritesOf(
  favorites: FavoriteRecord[] | undefined,
  workspaceId: string | undefined,
): FavoriteRecord[] {
  return (favorites ?? []).filter((f) => !f.page_workspace_id || f.page_workspace_id === workspaceId);
}

/** How a favorite is shown: as its page is now when the page is known, else as the favorite recorded it. */
export function favoriteShown(
  favorite: FavoriteRecord,
  pages: Map<string, PageSummaryRecord>,
): { title: string; icon: string; page_type: string } {
  const page = pages.get(favorite.page_id);
  return {
    title: page?.title ?? favorite.page_title,
    icon: page?.icon ?? favorite.page_icon,
    page_type: page?.page_type ?? favorite.page_type,
  };
}

const SUMMARY_FIELDS = ["parent_id", "title", "icon", "position", "page_type", "page_width", "updated_at"] as const;

/** Applies a page the server or the local cache answered to every list and record shown. */
function applyPage(queryClient: QueryClient, page: PageRecord) {
  queryClient.setQueryData<PageRecord>(queryKeys.page(page.id), (old) => (old ? { ...old, ...page } : page));
  queryClient.setQueryData<PageSummaryRecord[]>(queryKeys.pages(page.workspace_id), (list) => {
    if (!list) return list;
    const fields = Object.fromEntries(SUMMARY_FIELDS.map((k) => [k, page[k]]));
    if (list.some((p) => p.id === page.id)) return list.map((p) => (p.id === page.id ? { ...p, ...fields } : p));
    const { content, content_rev: _rev, collab_applied_rev: _applied, ...summary } = page;
    return [...list, { ...summary, content_bytes: content ? JSON.stringify(content).length : 0 }];
  });
  queryClient.setQueryData<FavoriteRecord[]>(queryKeys.favorites, (list) =>
    list?.map((f) => (f.page_id === page.id ? { ...f, page_title: page.title, page_icon: page.icon } : f)),
  );
}

export interface PageActions {
  createPage(parentId?: string | null): Promise<void>;
  createDatabase(parentId?: string | null): Promise<void>;
  renamePage(pageId: string, title: string): Promise<boolean>;
  updatePage(pageId: string, patch: PagePatch): Promise<boolean>;
  movePage(pageId: string, parentId: string | null): Promise<boolean>;
  deletePage(pageId: string): Promise<boolean>;
  setFavorite(pageId: string, on: boolean): Promise<boolean>;
}

export function usePageActions(): PageActions {
  const { t } = useTranslation("sidebar");
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const workspace = useWorkspaceStore((s) => s.current);
  const expandAll = usePageTreeStore((s) => s.expandAll);
  const openMatch = useMatch("/app/page/:pageId");
  const openPageId = openMatch?.params.pageId ?? null;
  const workspaceId = workspace?.id;

  const summaries = useCallback(
    () => queryClient.getQueryData<PageSummaryRecord[]>(queryKeys.pages(workspaceId)) ?? [],
    [queryClient, workspaceId],
  );
  const titleOf = useCallback(
    (pageId: string) => summaries().find((p) => p.id === pageId)?.title || t("editor:untitled"),
    [summaries, t],
  );
  const refreshPages = useCallback(
    () => void queryClient.invalidateQueries({ queryKey: queryKeys.pages(workspaceId) }),
    [queryClient, workspaceId],
  );
  const fail = useCallback(
    (error: unknown) => {
      toast.error(userError(t, error, "[pages]"));
      return false;
    },
    [t],
  );

  const updatePage = useCallback(
    async (pageId: string, patch: PagePatch) => {
      try {
        applyPage(queryClient, await apiClient.updatePage(pageId, patch));
        refreshPages();
        return true;
      } catch (error) {
        return fail(error);
      }
    },
    [queryClient, refreshPages, fail],
  );

  return useMemo<PageActions>(
    () => ({
      async createPage(parentId = null) {
        if (!workspaceId) return;
        try {
          const body: Record<string, unknown> = { title: "" };
          if (parentId) body.parent_id = parentId;
          let page = await apiClient.createPage(workspaceId, body);
          // A new page takes the default width, and comes last among its siblings (a page created on
          // this device starts at position 0, which would put it first).
          const patch: PagePatch = {};
          const width = useLayoutStore.getState().defaultPageWidth;
          if (width && page.page_width !== width) patch.page_width = width;
          const siblings = summaries().filter((p) => p.id !== page.id && (p.parent_id ?? null) === (parentId ?? null));
          const last = siblings.reduce((max, p) => Math.max(max, p.position), 0);
          if (siblings.length > 0 && page.position <= last) patch.position = last + 1;
          if (Object.keys(patch).length > 0) page = await apiClient.updatePage(page.id, patch);
          applyPage(queryClient, page);
          refreshPages();
          if (parentId) expandAll([...ancestorsOf(summaries(), parentId).map((p) => p.id), parentId]);
          navigate(`/app/page/${page.id}`, { state: { focusTitle: true } });
        } catch (error) {
          fail(error);
        }
      },

      async createDatabase(parentId = null) {
        if (!workspaceId) return;
        try {
          // Named in the interface's language (the service's own default name is English).
          const database = await apiClient.createDatabase(workspaceId, t("untitledDatabase"), parentId);
          await queryClient.invalidateQueries({ queryKey: queryKeys.pages(workspaceId) });
          if (parentId) expandAll([...ancestorsOf(summaries(), parentId).map((p) => p.id), parentId]);
          navigate(`/app/page/${database.page_id}`);
        } catch (error) {
          fail(error);
        }
      },

      renamePage: (pageId, title) => updatePage(pageId, { title }),
      updatePage,

      async movePage(pageId, parentId) {
        const patch = movePatch(summaries(), pageId, parentId);
        if (!patch) return false;
        const done = await updatePage(pageId, patch);
        if (done) {
          if (parentId) expandAll([...ancestorsOf(summaries(), parentId).map((p) => p.id), parentId]);
          toast.info(
            parentId
              ? t("moved", { title: titleOf(pageId), target: titleOf(parentId) })
              : t("movedToTop", { title: titleOf(pageId) }),
          );
        }
        return done;
      },

      async deletePage(pageId) {
        const list = summaries();
        const below = descendantIds(list, pageId);
        const title = titleOf(pageId);
        if (useLayoutStore.getState().confirmBeforeDelete) {
          const ok = await confirmAction({
            title: t("delete.title"),
            message: t("delete.message", { title }),
            details: below.size > 0 ? [t("delete.children", { count: below.size })] : undefined,
            confirmLabel: t("delete.confirm"),
            cancelLabel: t("cancel"),
            danger: true,
          });
          if (!ok) return false;
        }
        try {
          await apiClient.deletePage(pageId);
        } catch (error) {
          return fail(error);
        }
        queryClient.setQueryData<PageSummaryRecord[]>(queryKeys.pages(workspaceId), (old) =>
          old?.filter((p) => p.id !== pageId),
        );
        queryClient.setQueryData<FavoriteRecord[]>(queryKeys.favorites, (old) =>
          old?.filter((f) => f.page_id !== pageId),
        );
        queryClient.removeQueries({ queryKey: queryKeys.page(pageId) });
        refreshPages();
        void queryClient.invalidateQueries({ queryKey: queryKeys.favorites });
        // Leave the page on screen when it (or the page it held) is gone: to its parent, else home.
        if (openPageId && (openPageId === pageId || below.has(openPageId))) {
          const parent = ancestorsOf(list, pageId).pop();
          navigate(parent ? `/app/page/${parent.id}` : "/app", { replace: true });
        }
        toast.info(t("deleted", { title }));
        return true;
      },

      async setFavorite(pageId, on) {
        try {
          if (on) await apiClient.addFavorite(pageId);
          else await apiClient.removeFavorite(pageId);
        } catch (error) {
          return fail(error);
        }
        if (!on)
          queryClient.setQueryData<FavoriteRecord[]>(queryKeys.favorites, (old) =>
            old?.filter((f) => f.page_id !== pageId),
          );
        void queryClient.invalidateQueries({ queryKey: queryKeys.favorites });
        return true;
      },
    }),
    [workspaceId, queryClient, refreshPages, expandAll, summaries, navigate, fail, updatePage, t, titleOf, openPageId],
  );
}
