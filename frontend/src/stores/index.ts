// The shared stores of the page.
import { apiClient } from "../apiClient";
import { queryClient } from "../queryClient";
import { createAuthStore } from "./authStore";
import { useWorkspaceStore } from "./workspaceStore";

export { useWorkspaceStore } from "./workspaceStore";
export { useLayoutStore } from "./layoutStore";
export { usePromoStore } from "./promoStore";
export { useToastStore, toast } from "./toastStore";

export const useAuthStore = createAuthStore({
  client: apiClient,
  queryClient,
  clearWorkspaces: () => useWorkspaceStore.setState({ workspaces: [], current: null }),
});
