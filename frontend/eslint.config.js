// Lint rules of the front end, the local workspace server, and the test and benchmark scripts (here and
// in the repository's bench/ and tests/scripts/).
// `npm run lint` runs them; scripts/test.sh fails on any finding.
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import react from "eslint-plugin-react";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";

export default tseslint.config(
  { ignores: ["dist/", "dist-e2e/", "node_modules/", "e2e/output/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx,js,mjs,cjs,mts}"],
    languageOptions: { ecmaVersion: 2022, sourceType: "module" },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      // A name that starts with "_" is unused on purpose (a parameter an override ignores, a field left out
      // of a copy with the rest syntax).
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrorsIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
    },
  },
  // The application runs in the web view (or a browser).
  {
    files: ["src/**/*.{ts,tsx}"],
    ...react.configs.flat.recommended,
    ...react.configs.flat["jsx-runtime"],
    languageOptions: {
      ...react.configs.flat.recommended.languageOptions,
      globals: { ...globals.browser, __APP_VERSION__: "readonly" },
    },
    plugins: { react, "react-hooks": reactHooks },
    settings: { react: { version: "detect" } },
    rules: {
      ...react.configs.flat.recommended.rules,
      ...react.configs.flat["jsx-runtime"].rules,
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // Quotes and apostrophes in a text are shown as written; only the characters JSX would misread are
      // refused. (The screens' own texts are found by their JSX text, see i18n/untranslated.test.ts.)
      "react/no-unescaped-entities": ["error", { forbid: [">", "}"] }],
    },
  },
  // The local workspace server, the scripts and the tests that drive chromium or the window run in Node;
  // the functions they send into a page run there, so both sets of names are known.
  {
    files: ["devserver/**", "e2e/**", "*.config.{js,ts}", "eslint.config.js"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  // The benchmark and test scripts beside the native code (bench/, tests/scripts/), linted from the
  // repository's root with this file (`npm run lint`).
  {
    files: ["bench/**", "tests/scripts/**"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
