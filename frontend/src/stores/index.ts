// The shared stores of the page.
import { apiClient } from "../apiClient";
import { queryCache } from "../queryCache";
import { createAuthStore } from "./authStore";
import { useWorkspaceStore } from "./workspaceStore";

export { useWorkspaceStore } from "./workspaceStore";
export { useLayoutStore } from "./layoutStore";
export { usePromoStore } from "./promoStore";
export { useToastStore, toast } from "./toastStore";

export const useAuthStore = createAuthStore({
  client: apiClient,
  queryClient: queryCache,
  clearWorkspaces: () => useWorkspaceStore.setState({ workspaces: [], current: null }),
});
