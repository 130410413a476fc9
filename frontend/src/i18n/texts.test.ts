import { describe, expect, it } from "vitest";
import { NAMESPACES, resources } from "./index";

/** Every key path of a texts object ("a.b.c"), in a stable order. */
function keyPaths(value: unknown, prefix = ""): string[] {
  if (!value || typeof value !== "object") return [prefix];
  return Object.entries(value as Record<string, unknown>)
    .flatMap(([key, inner]) => keyPaths(inner, prefix ? `${prefix}.${key}` : key))
    .sort();
}

describe("translations", () => {
  it.each(["fr", "de"] as const)("%s has exactly the English keys in every namespace", (language) => {
    for (const ns of NAMESPACES) {
      const en = keyPaths((resources.en as Record<string, unknown>)[ns]);
      const other = keyPaths((resources[language] as Record<string, unknown>)[ns]);
      expect(other, `${language}/${ns}`).toEqual(en);
    }
  });
});
