// The page's lint: ESLint's recommended rules over the page's ES modules in
// the browser, and over the page's node test files and tools in node. A name
// a module uses without importing or declaring it (no-undef) is an error:
// the page's modules share nothing through the window but what is listed
// here.
import js from "@eslint/js";
import globals from "globals";

export default [
  {
    ignores: ["build/**", "node_modules/**", "desktop/ui/dist/**"],
  },
  {
    files: ["desktop/ui/*.mjs"],
    ...js.configs.recommended,
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: "module",
      globals: {
        ...globals.browser,
        // the terminal widget and its add-ons, loaded as classic scripts
        // before the page's entry
        Terminal: "readonly",
        FitAddon: "readonly",
        Unicode11Addon: "readonly",
      },
    },
    rules: {
      ...js.configs.recommended.rules,
      // `catch (_)` and an unused `_` parameter say "ignored" on purpose
      "no-unused-vars": ["error", { argsIgnorePattern: "^_", caughtErrors: "none" }],
    },
  },
  {
    files: ["desktop/ui/tests/*.test.mjs", "desktop/ui/tests/verifications/*.mjs", "eslint.config.mjs"],
    ...js.configs.recommended,
    languageOptions: { ecmaVersion: 2024, sourceType: "module", globals: { ...globals.node } },
    rules: { ...js.configs.recommended.rules, "no-unused-vars": ["error", { argsIgnorePattern: "^_", caughtErrors: "none" }] },
  },
  {
    files: ["desktop/ui/tests/*.test.js"],
    ...js.configs.recommended,
    languageOptions: { ecmaVersion: 2024, sourceType: "commonjs", globals: { ...globals.node } },
    rules: { ...js.configs.recommended.rules, "no-unused-vars": ["error", { argsIgnorePattern: "^_", caughtErrors: "none" }] },
  },
];
