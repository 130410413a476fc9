// The routes; every screen is its own lazily loaded chunk, and its texts come with it: the route shows
// the spinner until both are in.
import { lazy } from "react";
import { Navigate, Route, Routes } from "react-router";
import { RequireAuth } from "./components/RequireAuth";
import { withTexts } from "./i18n";

const LoginPage = lazy(() => withTexts(["auth"], () => import("./features/auth/LoginPage")));
const RegisterPage = lazy(() => withTexts(["auth"], () => import("./features/auth/RegisterPage")));
const OAuthCallbackPage = lazy(() => withTexts(["auth"], () => import("./features/auth/OAuthCallbackPage")));
const SharedPage = lazy(() => withTexts(["editor", "database", "files"], () => import("./features/pages/SharedPage")));
const InvitationPage = lazy(() => withTexts(["auth"], () => import("./features/auth/InvitationPage")));
const ForgotPasswordPage = lazy(() =>
  withTexts(["auth"], () => import("./features/auth/AccountPages").then((m) => ({ default: m.ForgotPasswordPage }))),
);
const ResetPasswordPage = lazy(() =>
  withTexts(["auth"], () => import("./features/auth/AccountPages").then((m) => ({ default: m.ResetPasswordPage }))),
);
const VerifyEmailPage = lazy(() =>
  withTexts(["auth"], () => import("./features/auth/AccountPages").then((m) => ({ default: m.VerifyEmailPage }))),
);
const LicensesPage = lazy(() => import("./features/licenses/LicensesPage"));
const AppLayout = lazy(() => withTexts(["sidebar", "editor", "search"], () => import("./features/sidebar/AppLayout")));
const WorkspaceHome = lazy(() => withTexts(["sidebar", "editor"], () => import("./features/home/WorkspaceHome")));
const PageView = lazy(() =>
  withTexts(["editor", "database", "files", "sidebar"], () => import("./features/pages/PageView")),
);
const SettingsPage = lazy(() => withTexts(["settings", "sidebar"], () => import("./features/settings/SettingsPage")));
const FilesPage = lazy(() => withTexts(["files"], () => import("./features/files/FilesPage")));
const AdminPage = lazy(() => withTexts(["admin"], () => import("./features/admin/AdminPage")));

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/login" element={<LoginPage />} />
      <Route path="/register" element={<RegisterPage />} />
      <Route path="/shared/:token" element={<SharedPage />} />
      <Route path="/invitation/:token" element={<InvitationPage />} />
      <Route path="/forgot-password" element={<ForgotPasswordPage />} />
      <Route path="/reset-password" element={<ResetPasswordPage />} />
      <Route path="/verify-email" element={<VerifyEmailPage />} />
      <Route path="/licenses" element={<LicensesPage />} />
      <Route path="/auth/callback/google" element={<OAuthCallbackPage />} />
      <Route path="/auth/callback/github" element={<OAuthCallbackPage />} />
      <Route
        path="/app"
        element={
          <RequireAuth>
            <AppLayout />
          </RequireAuth>
        }
      >
        <Route index element={<WorkspaceHome />} />
        <Route path="page/:pageId" element={<PageView />} />
        <Route path="settings" element={<SettingsPage />} />
        <Route path="files" element={<FilesPage />} />
        <Route path="admin" element={<AdminPage />} />
      </Route>
      <Route path="/" element={<Navigate to="/app" replace />} />
      <Route path="*" element={<Navigate to="/app" replace />} />
    </Routes>
  );
}
