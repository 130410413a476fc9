import { QueryClient } from "@tanstack/react-query";
import { announceQueryClient } from "./queryCache";

// Queries never wait for the browser's online flag: offline answers come from the desktop client's
// local fallbacks.
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 60_000, retry: 1, networkMode: "always" },
      mutations: { networkMode: "always" },
    },
  });
}

export const queryClient = createQueryClient();
announceQueryClient(queryClient);
