// Start-up, in this order: the API base URL log line and the one API client, the
// shared stores, the translations, the root's "desktop" class, the theme, the window icons, spell
// checking, and finally, once the shell's texts are in, the React root.
import { apiClient } from "./apiClient";
import { useLayoutStore } from "./stores";
import { initI18n, loadStartTexts } from "./i18n";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppShell } from "./AppShell";
import { applySpellcheck, applyTheme, followSystemScheme } from "./theme";
import "./styles.css";
// The shared pieces' styles load with the shell, not with the first screen that uses them: a button looks
// the same on the sign-in page at first launch as after signing out.
import "./components/ui.css";

void apiClient;
initI18n();

const root = document.documentElement;
root.classList.add("desktop");

applyTheme(useLayoutStore.getState().theme);
useLayoutStore.subscribe((state, previous) => {
  if (state.theme !== previous.theme) applyTheme(state.theme);
  if (state.spellcheck !== previous.spellcheck) applySpellcheck(state.spellcheck);
});
followSystemScheme(() => useLayoutStore.getState().theme);
applySpellcheck(useLayoutStore.getState().spellcheck);

// The first paint waits for the shell's texts in the user's language (one small chunk), so no text
// shows as its key.
void loadStartTexts()
  .catch((error: unknown) => console.error("[i18n] the shell's texts did not load:", error))
  .finally(() =>
    createRoot(document.getElementById("root")!).render(
      <StrictMode>
        <AppShell />
      </StrictMode>,
    ),
  );
