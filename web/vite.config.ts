import { readFileSync } from "node:fs";
import { defineConfig } from "vitest/config";

// The version is written once, in project(VERSION) of the top CMakeLists.txt; the page gets it at build time.
function projectVersion(): string {
  const cmake = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
  const found = /project\(\s*reelmint\s+VERSION\s+(\d+\.\d+\.\d+)/.exec(cmake);
  if (!found?.[1]) throw new Error("no project(reelmint VERSION x.y.z) in CMakeLists.txt");
  return found[1];
}

// Every built file is named "index-<hash>": the shell's asset table only knows
// the five roles (page, stylesheet, app module, updater and relaunch modules),
// not the source names behind them.
const hashedName = "assets/index-[hash]";

export default defineConfig({
  define: { __APP_VERSION__: JSON.stringify(projectVersion()) },
  // JSX goes through esbuild directly; the React plugin brings nothing the
  // production build needs.
  esbuild: { jsx: "automatic" },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // WebKitGTK fetches the two lazy modules itself; the preload polyfill would
    // only add code to the app module.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: `${hashedName}.js`,
        chunkFileNames: `${hashedName}.js`,
        assetFileNames: `${hashedName}[extname]`,
        // Only dynamic imports split the bundle: vendor code stays in the app module.
        manualChunks: undefined,
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts"],
    // A test's first dynamic import compiles its modules; on a loaded machine that alone can take seconds.
    testTimeout: 30000,
  },
});
