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
      const list = Object.keys(manifest.dependencies ?? {}).sort().map((name) => {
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

// The build output (dist/) is compiled into the desktop executable and served from memory, so it must
// not depend on a development server: fixed base, hashed file names under /assets/.
export default defineConfig({
  define: { __APP_VERSION__: JSON.stringify(process.env.npm_package_version ?? "0.2.55") },
  plugins: [react(), licenses()],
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
    restoreMocks: true,
  },
});
