import type { ReactNode } from "react";
import { Navigate } from "react-router";
import { useAuthStore } from "../stores";
import { LoadingSpinner } from "./LoadingSpinner";
import { ReconnectingScreen } from "./ReconnectingScreen";

export function RequireAuth({ children }: { children: ReactNode }) {
  const user = useAuthStore((s) => s.user);
  const isLoading = useAuthStore((s) => s.isLoading);
  const isUnreachable = useAuthStore((s) => s.isUnreachable);
  const bootstrap = useAuthStore((s) => s.bootstrap);
  if (isLoading) return <LoadingSpinner />;
  if (!user && isUnreachable) return <ReconnectingScreen onRetry={bootstrap} />;
  if (user) return <>{children}</>;
  return <Navigate to="/login" replace />;
}
