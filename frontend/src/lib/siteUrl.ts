import { DEFAULT_SITE_BASE_URL, SITE_BASE_URL } from "../config";

export function siteUrl(path: string, base: string = SITE_BASE_URL): string {
  let root = base.trim();
  if (root === "") root = DEFAULT_SITE_BASE_URL;
  root = root.replace(/\/+$/, "");
  return root + path.replace(/^\/*/, "/");
}

export const TERMS_URL = siteUrl("/terms");
export const PRIVACY_URL = siteUrl("/privacy");
