import { defineConfig } from "vitest/config";

// The desktop program embeds dist/ and serves each file under a fixed path, so the build
// must not put content hashes into file names:
//   dist/index.html, dist/assets/app.js, dist/assets/app.css,
//   dist/assets/PretendardVariable.woff2, dist/assets/logo.png
function assetFileName(info: { names?: string[]; name?: string }): string {
  const name = info.names?.[0] ?? info.name ?? "asset";
  if (name.endsWith(".css")) return "assets/app.css";
  return "assets/[name][extname]";
}

// Vite marks the bundle and the style sheet "crossorigin". The page is served from the
// program's own origin, so the attribute only adds a CORS check that the embedded server
// would have to answer; the document is kept to plain script and link tags.
const plainAssetTags = {
  name: "tandi-plain-asset-tags",
  transformIndexHtml: {
    order: "post" as const,
    handler(html: string) {
      return html.replace(/\s+crossorigin(="[^"]*")?/g, "");
    },
  },
};

export default defineConfig({
  plugins: [plainAssetTags],
  oxc: {
    jsx: { runtime: "automatic" },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // The logo and the font stay separate files: the program serves them by name.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      // lucide-react marks its modules "use client", which means nothing in a page bundle.
      onwarn(warning, warn) {
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
      output: {
        entryFileNames: "assets/app.js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: assetFileName,
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/setup.ts"],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
