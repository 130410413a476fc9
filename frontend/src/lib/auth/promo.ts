// Sign-up promotion codes: captured from the start URL (or the registration page's URL), kept for at
// most 30 days, sent with the next sign-up, cleared once the server reports the code applied.

export const PROMO_CODE_KEY = "tm_promo_code";
export const PROMO_CAPTURED_AT_KEY = "tm_promo_code_captured_at";
export const PROMO_CODE_MAX_AGE_MS = 2_592_000_000;
export const PROMO_QUERY_KEYS = ["promocode", "promo_code", "promo"] as const;
const VALID_CODE = /^[A-Za-z0-9_-]{1,64}$/;

export function capturePromoCode(query: string = window.location.search): string | null {
  let params: URLSearchParams;
  try {
    params = new URLSearchParams(query);
  } catch {
    return null;
  }
  const key = PROMO_QUERY_KEYS.find((k) => (params.get(k) ?? "") !== "");
  if (!key) return null;
  const code = (params.get(key) ?? "").trim();
  if (!VALID_CODE.test(code)) return null;
  try {
    localStorage.setItem(PROMO_CODE_KEY, code);
    localStorage.setItem(PROMO_CAPTURED_AT_KEY, String(Date.now()));
  } catch {
    // ignored
  }
  return code;
}

export function clearPromoCode(): void {
  try {
    localStorage.removeItem(PROMO_CODE_KEY);
    localStorage.removeItem(PROMO_CAPTURED_AT_KEY);
  } catch {
    // ignored
  }
}

export function getStoredPromoCode(): string | null {
  try {
    const code = localStorage.getItem(PROMO_CODE_KEY);
    if (!code) return null;
    const capturedAt = Number(localStorage.getItem(PROMO_CAPTURED_AT_KEY));
    if (Number.isFinite(capturedAt) && capturedAt !== 0 && Date.now() - capturedAt > PROMO_CODE_MAX_AGE_MS) {
      clearPromoCode();
      return null;
    }
    return code;
  } catch {
    return null;
  }
}
