import { describe, expect, it } from "vitest";
import { NAMESPACES, resources } from "./index";

// A language's plural forms of a text ("x_one", "x_other") count as its text "x": languages differ in
// the forms they need, and English keeps some texts in the one form it is given.
const PLURAL_FORM = /_(zero|one|two|few|many|other)$/;

/** Every key path of a texts object ("a.b.c"), plural forms folded into their text, in a stable order. */
function keyPaths(value: unknown, prefix = ""): string[] {
  if (!value || typeof value !== "object") return [prefix.replace(PLURAL_FORM, "")];
  const paths = Object.entries(value as Record<string, unknown>).flatMap(([key, inner]) =>
    keyPaths(inner, prefix ? `${prefix}.${key}` : key),
  );
  return [...new Set(paths)].sort();
}

describe("translations", () => {
  it.each(["fr", "de"] as const)("%s has exactly the English keys in every namespace", (language) => {
    for (const ns of NAMESPACES) {
      const en = keyPaths((resources.en as Record<string, unknown>)[ns]);
      const other = keyPaths((resources[language] as Record<string, unknown>)[ns]);
      expect(other, `${language}/${ns}`).toEqual(en);
    }
  });

  it("a text given in plural forms reads right for one and for several", async () => {
    const i18n = (await import("./index")).initI18n();
    const de = i18n.getFixedT("de", "common");
    expect(de("syncStatus.pendingDetail", { count: 1 })).toBe("1 Änderung wartet auf die Synchronisierung");
    expect(de("syncStatus.pendingDetail", { count: 3 })).toBe("3 Änderungen warten auf die Synchronisierung");
    const fr = i18n.getFixedT("fr", "common");
    expect(fr("syncStatus.failedWithCount", { count: 1 })).toBe("1 modification demande votre attention");
    expect(fr("syncStatus.failedWithCount", { count: 2 })).toBe("2 modifications demandent votre attention");
  });
});
