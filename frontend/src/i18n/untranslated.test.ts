// No English left in French or German: every text a screen shows comes from the translations, and the
// French and German translations say each text in their own words. (That each language has every key is
// texts.test.ts; the window and browser tests look at the screens themselves.)
import { describe, expect, it } from "vitest";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";
import { resources } from "./index";

const SRC = join(__dirname, "..");

/** Every screen source (components, not their tests). */
function sources(dir = SRC): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === "test" ? [] : sources(path);
    return path.endsWith(".tsx") && !path.includes(".test.") ? [path] : [];
  });
}

// Attributes whose text a user reads or hears.
const SHOWN_ATTRIBUTES = new Set([
  "aria-label",
  "title",
  "placeholder",
  "alt",
  "label",
  "aria-description",
  "aria-valuetext",
]);

/** Texts written into the screens' code rather than taken from the translations: "file: text". */
function literalTexts(): string[] {
  const found: string[] = [];
  for (const file of sources()) {
    const source = ts.createSourceFile(
      file,
      readFileSync(file, "utf8"),
      ts.ScriptTarget.Latest,
      true,
      ts.ScriptKind.TSX,
    );
    const visit = (node: ts.Node) => {
      if (ts.isJsxText(node) && /\p{L}/u.test(node.text)) found.push(`${relative(SRC, file)}: ${node.text.trim()}`);
      if (ts.isJsxAttribute(node) && node.initializer && SHOWN_ATTRIBUTES.has(node.name.getText(source))) {
        const value = ts.isJsxExpression(node.initializer) ? node.initializer.expression : node.initializer;
        if (
          value &&
          (ts.isStringLiteral(value) || ts.isNoSubstitutionTemplateLiteral(value)) &&
          /\p{L}/u.test(value.text)
        )
          found.push(`${relative(SRC, file)}: ${value.text}`);
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return found.sort();
}

// What stays as written, in every language: the product's name, and the texts the product keeps in
// English by design (the reconnecting screen, the sign-in callback's line and the title bar's labels).
const KEPT = [
  "components/DesktopTitleBar.tsx: Close",
  "components/DesktopTitleBar.tsx: Minimize",
  "components/DesktopTitleBar.tsx: Tamri",
  "components/Logo.tsx: Tamri",
  "components/Logo.tsx: Tamri",
  "components/ReconnectingScreen.tsx: Can't reach Tamri right now. You're still signed in — this usually clears up in a few seconds.",
  "components/ReconnectingScreen.tsx: Reconnecting",
  "components/ReconnectingScreen.tsx: Tamri",
  "components/ReconnectingScreen.tsx: Try again",
  "features/auth/OAuthCallbackPage.tsx: Signing you in…",
].sort();

// Words French or German write as English does (checked one by one); any other text equal to its
// English one is an English text left in a translation.
const SAME_IN = {
  fr: [
    "Administration",
    "Condition",
    "Ctrl+K",
    "Date",
    "Images",
    "Licences",
    "Option",
    "Options",
    "Orange",
    "Pages",
    "Type",
    "URL",
    "Version",
    "Version {{version}}",
    "Actions",
    "••••••••",
  ],
  de: [
    "B",
    "KB",
    "MB",
    "GB",
    "TB",
    "(optional)",
    "Link",
    "Name",
    "Offline",
    "Option",
    "Orange",
    "Server",
    "System",
    "Text",
    "URL",
    "Updates",
    "Version",
    "Version {{version}}",
    "••••••••",
  ],
};

function flatten(value: unknown, prefix = ""): Array<[string, string]> {
  if (typeof value === "string") return [[prefix, value]];
  return Object.entries(value as Record<string, unknown>).flatMap(([key, inner]) =>
    flatten(inner, prefix ? `${prefix}.${key}` : key),
  );
}

describe("no English left", () => {
  // Parsing every screen's source takes a few seconds on a busy machine.
  it(
    "the screens write no text of their own but the product's name and the texts kept in English by design",
    { timeout: 60_000 },
    () => {
      expect(literalTexts()).toEqual(KEPT);
    },
  );

  it.each(["fr", "de"] as const)("every %s text says it in its own words", (language) => {
    const english = new Map(flatten(resources.en));
    const same = flatten(resources[language])
      .filter(([key, text]) => english.get(key) === text && !SAME_IN[language].includes(text))
      .map(([key, text]) => `${key}: ${text}`);
    expect(same).toEqual([]);
  });
});
