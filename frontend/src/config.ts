// Build settings. Each can be replaced at build time through a Vite environment variable, so tests and
// development builds point the front end at a local workspace server and local sign-in providers.
const env = import.meta.env as Record<string, string | undefined>;

function setting(name: string, fallback: string): string {
  const value = env[name];
  return value !== undefined && value.trim() !== "" ? value.trim() : fallback;
}

/** Origin of the workspace server's API (scheme and host, no path, no trailing slash). */
export const API_BASE_URL = setting("VITE_API_BASE_URL", "http://localhost:8080").replace(/\/+$/, "");

/** The collaboration service's WebSocket address (page documents); by default the API origin's "/collab"
 *  path over ws or wss. */
export const COLLAB_URL = setting("VITE_COLLAB_URL", `${API_BASE_URL.replace(/^http/, "ws")}/collab`);

/** Google's OAuth 2.0 authorization endpoint. */
export const GOOGLE_AUTH_ENDPOINT = setting(
  "VITE_GOOGLE_AUTH_ENDPOINT",
  "https://accounts.google.com/o/oauth2/v2/auth",
);

/** GitHub's OAuth authorization endpoint. */
export const GITHUB_AUTH_ENDPOINT = setting("VITE_GITHUB_AUTH_ENDPOINT", "https://github.com/login/oauth/authorize");

/** Default base of the public web site (terms and privacy links). */
export const DEFAULT_SITE_BASE_URL = "http://localhost:4321";
export const SITE_BASE_URL = env.VITE_SITE_BASE_URL ?? DEFAULT_SITE_BASE_URL;
