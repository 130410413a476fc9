// Numbers as each language writes them: byte sizes with the language's decimal sign and unit names
// ("65.8 KB", "65,8 Ko", "65,8 KB") and percentages with its percent sign and spacing ("0.0%",
// "0,0 %"), through Intl.NumberFormat. The unit names are texts of the common namespace.
import i18n from "./index";

const UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

function numberFormat(language: string, options: Intl.NumberFormatOptions): Intl.NumberFormat {
  try {
    return new Intl.NumberFormat(language, options);
  } catch {
    return new Intl.NumberFormat("en", options);
  }
}

/**
 * A byte count for people, in the largest unit of 1024 not above it: whole bytes, otherwise one decimal
 * ("912 B", "1.0 KB", "38.5 KB", "2.4 MB"). Anything that is not a count of bytes reads as 0.
 */
export function formatBytes(bytes: unknown, language: string = i18n.resolvedLanguage ?? i18n.language ?? "en"): string {
  let value = typeof bytes === "number" && Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = unit === 0 ? 0 : 1;
  const number = numberFormat(language, {
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
    useGrouping: false,
  }).format(unit === 0 ? Math.round(value) : value);
  // Before the texts are set up (a part of the app used on its own) the unit's own name serves.
  const name = i18n.isInitialized ? i18n.getFixedT(language, "common")(`units.${UNITS[unit]}`) : UNITS[unit];
  return `${number} ${name}`;
}

/** A share in percent (0 to 100) with one decimal, as the language writes percentages. */
export function formatPercent(
  percent: number,
  language: string = i18n.resolvedLanguage ?? i18n.language ?? "en",
): string {
  const share = Number.isFinite(percent) ? percent / 100 : 0;
  return numberFormat(language, { style: "percent", minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(share);
}

/** A count or amount with the language's digit grouping and decimal sign. */
export function formatNumber(value: number, language: string = i18n.resolvedLanguage ?? i18n.language ?? "en"): string {
  return numberFormat(language, { maximumFractionDigits: 2 }).format(value);
}
