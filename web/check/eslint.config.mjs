// ESLint over the project's JavaScript, run from the clone's root
// (scripts/check_style.sh): the rules that find mistakes (eslint's
// recommended set), with each file's globals: the page, the package's
// workers, and the Node scripts and tests, whose page.evaluate callbacks
// run in the browser.
import js from "@eslint/js";
import globals from "globals";

export default [
  js.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: { "no-unused-vars": ["error", { argsIgnorePattern: "^_", caughtErrors: "none" }] },
  },
  { files: ["web/app/src/**/*.js"], languageOptions: { globals: globals.browser } },
  { files: ["web/package/index.mjs"], languageOptions: { globals: { ...globals.browser, ...globals.node } } },
  { files: ["web/package/worker-browser.js"], languageOptions: { sourceType: "script", globals: globals.worker } },
  { files: ["web/package/worker-node.js"], languageOptions: { sourceType: "commonjs", globals: globals.node } },
  // Loaded by the browser's worker as a script and by Node as a module.
  {
    files: ["web/package/delta.js"],
    languageOptions: { sourceType: "script", globals: { ...globals.worker, ...globals.commonjs } },
  },
  {
    files: ["web/app/scripts/**/*.mjs", "web/app/vite.config.js", "tests/web/**/*.mjs", "scripts/**/*.mjs",
      "tools/**/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
