import { defineConfig } from "vite";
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
});
