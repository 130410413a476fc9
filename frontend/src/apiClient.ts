// The one API client of the page, created when the main script loads.
import { API_BASE_URL } from "./config";
import { DesktopApiClient } from "./lib/desktop/DesktopApiClient";

console.info("[api] base URL:", API_BASE_URL);

export const apiClient = new DesktopApiClient();
