// The keys under which screens keep server answers in the query cache. Every screen that reads, writes,
// refreshes or drops one of these answers names it through here, so a key is spelled once and a change
// made by one screen reaches the others that show the same answer.
export const queryKeys = {
  me: ["me"] as const,
  workspaces: ["workspaces"] as const,
  pages: (workspaceId: string | undefined) => ["pages", workspaceId] as const,
  page: (pageId: string) => ["page", pageId] as const,
  favorites: ["favorites"] as const,
  pageVersions: (pageId: string) => ["page-versions", pageId] as const,
  pageVersion: (pageId: string, versionId: string) => ["page-version", pageId, versionId] as const,
  database: (pageId: string) => ["database", "page", pageId] as const,
  databaseRows: (databaseId: string) => ["database-rows", databaseId] as const,
  search: (workspaceId: string | undefined, query: string, online: boolean) =>
    ["search", workspaceId, query, online] as const,
  storage: ["storage"] as const,
  unsentChanges: ["unsent-changes"] as const,
  adminStats: ["admin-stats"] as const,
  invitation: (token: string) => ["invitation", token] as const,
  verifyEmail: (token: string) => ["verify-email", token] as const,
  shared: (token: string) => ["shared", token] as const,
  sharedDatabase: (token: string, databaseId: string | null) => ["shared", token, "database", databaseId] as const,
};
