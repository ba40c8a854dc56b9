import type { Config } from "tailwindcss";

// Colours are HSL triplets in custom properties so that the "dark" class on the
// root element recolours the page without a reload, and "/<alpha>" modifiers
// keep working on every token.
const token = (name: string) => `hsl(var(--${name}) / <alpha-value>)`;

const config: Config = {
  darkMode: "class",
  // Tests are not part of the page: their strings must not add classes to the stylesheet.
  content: ["./index.html", "./src/**/*.{ts,tsx}", "!./src/**/*.test.ts", "!./src/test/**"],
  theme: {
    extend: {
      colors: {
        background: token("background"),
        foreground: token("foreground"),
        border: token("border"),
        input: token("input"),
        ring: token("ring"),
        card: { DEFAULT: token("card"), foreground: token("card-foreground") },
        popover: { DEFAULT: token("popover"), foreground: token("popover-foreground") },
        primary: { DEFAULT: token("primary"), foreground: token("primary-foreground") },
        secondary: { DEFAULT: token("secondary"), foreground: token("secondary-foreground") },
        muted: { DEFAULT: token("muted"), foreground: token("muted-foreground") },
        accent: { DEFAULT: token("accent"), foreground: token("accent-foreground") },
        destructive: { DEFAULT: token("destructive"), foreground: token("destructive-foreground") },
        success: { DEFAULT: token("success"), foreground: token("success-foreground") },
        warning: { DEFAULT: token("warning"), foreground: token("warning-foreground") },
      },
      borderRadius: {
        lg: "var(--radius)",
        md: "calc(var(--radius) - 2px)",
        sm: "calc(var(--radius) - 4px)",
        xl: ".75rem",
        "2xl": "1rem",
      },
      fontFamily: {
        sans: ["Inter", "-apple-system", "BlinkMacSystemFont", "Segoe UI", "Roboto", "Oxygen", "Ubuntu", "sans-serif"],
        mono: ["JetBrains Mono", "ui-monospace", "SFMono-Regular", "Menlo", "Monaco", "Consolas", "monospace"],
      },
      // The keyframes live in index.css so that inline styles can name them too.
      animation: {
        "rmt-stripe": "rmt-stripe 0.7s linear infinite",
      },
    },
  },
  plugins: [],
  // The defaults that shadows, rings, transforms and filters build on are set only on the elements that use those
  // utilities, not on every element and its ::before and ::after: 52 custom properties thrice on each element made
  // every style computation in the page about twice as slow (a dialog's first layout, a list's new rows, a theme
  // switch). The page looks the same; the pictures of its views in both themes match pixel for pixel.
  experimental: { optimizeUniversalDefaults: true },
};

export default config;
