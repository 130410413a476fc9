import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The build output (dist/) is compiled into the desktop executable and served from memory, so it must
// not depend on a development server: fixed base, hashed file names under /assets/.
export default defineConfig({
  define: { __APP_VERSION__: JSON.stringify(process.env.npm_package_version ?? "0.2.55") },
  plugins: [react()],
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
