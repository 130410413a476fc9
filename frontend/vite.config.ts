import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

// The licence notices of the libraries the front end ships, read from their packages at build time.
function licenses() {
  const id = "virtual:licenses";
  return {
    name: "tamri-licenses",
    resolveId: (source: string) => (source === id ? `\0${id}` : null),
    load(resolved: string) {
      if (resolved !== `\0${id}`) return null;
      const root = process.cwd();
      const manifest = JSON.parse(readFileSync(join(root, "package.json"), "utf8"));
      const list = Object.keys(manifest.dependencies ?? {})
        .sort()
        .map((name) => {
          const dir = join(root, "node_modules", name);
          const pkg = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
          const file = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
          const text = file && existsSync(join(dir, file)) ? readFileSync(join(dir, file), "utf8") : "";
          return { name, version: pkg.version, license: pkg.license ?? "", text };
        });
      return `export default ${JSON.stringify(list)};`;
    },
  };
}

// Each file under src/i18n/texts/ holds one namespace in every language, as one object literal exported
// as it is; importing it with "?lang=fr" gives that language's part alone, so a page loads only the
// texts of the language it shows.
function textsByLanguage() {
  const texts = /[\\/]src[\\/]i18n[\\/]texts[\\/][^\\/]+\.ts$/;
  return {
    name: "tamri-texts-by-language",
    enforce: "pre" as const,
    load(this: { addWatchFile(file: string): void }, id: string) {
      const [file, query = ""] = id.split("?");
      const language = new URLSearchParams(query).get("lang");
      if (!language || !texts.test(file)) return null;
      this.addWatchFile(file);
      const all = new Function(readFileSync(file, "utf8").replace(/^export default/m, "return"))();
      if (!all[language]) throw new Error(`${file} has no texts in ${language}`);
      return `export default ${JSON.stringify(all[language])};`;
    },
  };
}

// The build output (dist/) is compiled into the desktop executable and served from memory, so it must
// not depend on a development server: fixed base, hashed file names under /assets/.
export default defineConfig({
  define: { __APP_VERSION__: JSON.stringify(process.env.npm_package_version ?? "0.2.55") },
  plugins: [textsByLanguage(), react(), licenses()],
  base: "/",
  server: { port: 5173, strictPort: true },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    target: "es2022",
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/translations.ts"],
    restoreMocks: true,
  },
});
