// The routes; every screen is its own lazily loaded chunk.
import { lazy } from "react";
import { Navigate, Route, Routes } from "react-router";
import { RequireAuth } from "./components/RequireAuth";

const LoginPage = lazy(() => import("./features/auth/LoginPage"));
const RegisterPage = lazy(() => import("./features/auth/RegisterPage"));
const OAuthCallbackPage = lazy(() => import("./features/auth/OAuthCallbackPage"));
const SharedPage = lazy(() => import("./features/pages/SharedPage"));
const InvitationPage = lazy(() => import("./features/auth/InvitationPage"));
const ForgotPasswordPage = lazy(() => import("./features/auth/AccountPages").then((m) => ({ default: m.ForgotPasswordPage })));
const ResetPasswordPage = lazy(() => import("./features/auth/AccountPages").then((m) => ({ default: m.ResetPasswordPage })));
const VerifyEmailPage = lazy(() => import("./features/auth/AccountPages").then((m) => ({ default: m.VerifyEmailPage })));
const LicensesPage = lazy(() => import("./features/licenses/LicensesPage"));
const AppLayout = lazy(() => import("./features/sidebar/AppLayout"));
const WorkspaceHome = lazy(() => import("./features/home/WorkspaceHome"));
const PageView = lazy(() => import("./features/pages/PageView"));
const SettingsPage = lazy(() => import("./features/settings/SettingsPage"));
const FilesPage = lazy(() => import("./features/files/FilesPage"));
const AdminPage = lazy(() => import("./features/admin/AdminPage"));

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
