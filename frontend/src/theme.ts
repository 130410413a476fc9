// Theme, window icons and spell checking of the document.
import type { Theme } from "./stores/layoutStore";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemIsDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

export function applyTheme(theme: Theme): void {
  const scheme = theme === "dark" || (theme === "system" && systemIsDark()) ? "dark" : "light";
  const root = document.documentElement;
  root.classList.toggle("dark", scheme === "dark");
  root.style.colorScheme = scheme;
  document
    .querySelector('meta[name="theme-color"]')
    ?.setAttribute("content", scheme === "dark" ? "#100f0d" : "#f9f8f6");
}

export function applyIcons(dark: boolean): void {
  const icons: Array<[string, string | null, string]> = dark
    ? [
        ["48x48", null, "/favicon-dark.ico"],
        ["32x32", "image/png", "/favicon-32x32-dark.png"],
        ["16x16", "image/png", "/favicon-16x16-dark.png"],
      ]
    : [
        ["48x48", null, "/favicon.ico"],
        ["32x32", "image/png", "/favicon-32x32.png"],
        ["16x16", "image/png", "/favicon-16x16.png"],
      ];
  document.querySelectorAll('link[rel="icon"]').forEach((link) => link.remove());
  for (const [sizes, type, href] of icons) {
    const link = document.createElement("link");
    link.rel = "icon";
    link.setAttribute("sizes", sizes);
    if (type) link.type = type;
    link.href = href;
    document.head.appendChild(link);
  }
}

/** Follows the system colour scheme: the theme (when "system") and the window icons. */
export function followSystemScheme(currentTheme: () => Theme): void {
  if (typeof window.matchMedia !== "function") return;
  const query = window.matchMedia(DARK_QUERY);
  applyIcons(query.matches);
  query.addEventListener("change", (event) => {
    applyIcons(event.matches);
    if (currentTheme() === "system") applyTheme("system");
  });
}

export function applySpellcheck(on: boolean): void {
  if (on) document.documentElement.removeAttribute("spellcheck");
  else document.documentElement.setAttribute("spellcheck", "false");
}
