// The screens with what only they use: the router, the query client (with its refetch on reconnection)
// and the routes. They are a chunk of their own, requested as soon as the first script runs, so that
// script holds only the shell, the API client and the stores.
import { QueryClientProvider } from "@tanstack/react-query";
import { BrowserRouter } from "react-router";
import { RefetchOnReconnect } from "./components/RefetchOnReconnect";
import { queryClient } from "./queryClient";
import { AppRoutes } from "./routes";

export default function Screens() {
  return (
    <BrowserRouter>
      <QueryClientProvider client={queryClient}>
        <AppRoutes />
        <RefetchOnReconnect />
      </QueryClientProvider>
    </BrowserRouter>
  );
}
