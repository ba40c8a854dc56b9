// Brand accents (a destination's colour) drawn on the page's cards in either theme. A brand colour is kept where it
// stands out from the card; where it does not (TikTok's black or Slack's aubergine on the dark card, a pale green
// on the white one) it is moved toward the card's opposite until it does. Pure: colours in, colours out.

type Rgb = readonly [number, number, number];

/** The cards the accents sit on: white in the light theme, the dark theme's card (hsl 240 30% 11%). */
export const LIGHT_CARD = "#ffffff";
export const DARK_CARD = "#141424";

/** The contrast a mark needs against what is next to it to be seen (the usual bar for icons and dots). */
export const MARK_CONTRAST = 3;

function rgbOf(hex: string): Rgb {
  const n = Number.parseInt(hex.slice(1, 7), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function hexOf([r, g, b]: Rgb): string {
  return `#${[r, g, b].map((c) => Math.round(c).toString(16).padStart(2, "0")).join("")}`;
}

function luminance(rgb: Rgb): number {
  const [r, g, b] = rgb.map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  }) as [number, number, number];
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** The contrast ratio of two colours (1 to 21). */
export function contrastRatio(a: string, b: string): number {
  const [hi, lo] = [luminance(rgbOf(a)), luminance(rgbOf(b))].sort((x, y) => y - x) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
}

/** The accent as drawn on `card`: itself when it stands out, else mixed toward white (dark card) or black. */
export function visibleAccent(accent: string, card: string): string {
  if (contrastRatio(accent, card) >= MARK_CONTRAST) return accent.toLowerCase();
  const from = rgbOf(accent);
  const toward: Rgb = luminance(rgbOf(card)) < 0.2 ? [255, 255, 255] : [0, 0, 0];
  for (let step = 1; step <= 20; step++) {
    const t = step / 20;
    const mix = (i: 0 | 1 | 2) => from[i] + (toward[i] - from[i]) * t;
    const mixed = hexOf([mix(0), mix(1), mix(2)]);
    if (contrastRatio(mixed, card) >= MARK_CONTRAST) return mixed;
  }
  return hexOf(toward);
}

/** Text in the accent that accentProperties set on the element or above it, in whichever theme is on. */
export const accentText = "text-[color:var(--brand)] dark:text-[color:var(--brand-dark)]";

/**
 * Custom properties for an element that draws an accent in both themes: `--brand` and `--brand-dark` (the colour
 * on each theme's card), with `-tint` (10%) and `-edge` (20%) forms for fills and borders. (`--accent` is the
 * theme's own accent colour, so the brand goes by another name.)
 */
export function accentProperties(accent: string): Record<string, string> {
  const light = visibleAccent(accent, LIGHT_CARD);
  const dark = visibleAccent(accent, DARK_CARD);
  return {
    "--brand": light,
    "--brand-tint": `${light}1a`,
    "--brand-edge": `${light}33`,
    "--brand-dark": dark,
    "--brand-dark-tint": `${dark}1a`,
    "--brand-dark-edge": `${dark}33`,
  };
}
