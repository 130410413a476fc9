// The query client as start-up code may use it without loading it: the screens bring the client with
// them (queryClient.ts announces itself here), and until they have, no query holds anything to clear.
import type { QueryClient } from "@tanstack/react-query";

let current: Pick<QueryClient, "clear"> | null = null;

export function announceQueryClient(client: Pick<QueryClient, "clear">): void {
  current = client;
}

export const queryCache: Pick<QueryClient, "clear"> = {
  clear: () => current?.clear(),
};
