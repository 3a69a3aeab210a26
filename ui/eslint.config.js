// One rule: the data layer stands on its own. Nothing under src/data, tests included, reaches
// into the screens (src/app) or the pill page (src/pill).
import tsParser from "@typescript-eslint/parser";

export default [
  { ignores: ["dist/", "test-results/"] },
  {
    files: ["src/data/**/*.{ts,tsx}"],
    languageOptions: { parser: tsParser },
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "^(\\.\\./)+(src/)?(app|pill)(/|$)",
              message: "The data layer does not import from the screens (src/app, src/pill).",
            },
          ],
        },
      ],
    },
  },
];
