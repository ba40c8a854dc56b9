import { describe, expect, it } from "vitest";
import { contrastRatio, DARK_CARD, LIGHT_CARD, MARK_CONTRAST, visibleAccent } from "./accent";

// The destinations' accents: every one must stand out from both cards, and one that already does stays as it is.
const accents = {
  WhatsApp: "#25D366",
  Discord: "#5865F2",
  iMessage: "#34C759",
  Email: "#EA4335",
  Instagram: "#E1306C",
  TikTok: "#000000",
  YouTube: "#FF0000",
  Web: "#0EA5E9",
  Slack: "#4A154B",
};

describe("visibleAccent", () => {
  it.each(Object.entries(accents))("%s stands out from both cards", (_name, accent) => {
    for (const card of [LIGHT_CARD, DARK_CARD]) expect(contrastRatio(visibleAccent(accent, card), card)).toBeGreaterThanOrEqual(MARK_CONTRAST);
  });

  it.each([
    ["YouTube's red is kept on white", "#FF0000", LIGHT_CARD, "#ff0000"],
    ["Discord's blurple is kept on the dark card", "#5865F2", DARK_CARD, "#5865f2"],
    ["TikTok's black is lightened on the dark card", "#000000", DARK_CARD, "#666666"],
  ])("%s", (_name, accent, card, shown) => {
    expect(visibleAccent(accent, card)).toBe(shown);
  });

  it("moves Slack's aubergine toward white on the dark card and WhatsApp's green toward black on white", () => {
    const slack = visibleAccent("#4A154B", DARK_CARD);
    expect(contrastRatio(slack, "#ffffff")).toBeLessThan(contrastRatio("#4A154B", "#ffffff"));
    const whatsapp = visibleAccent("#25D366", LIGHT_CARD);
    expect(contrastRatio(whatsapp, "#000000")).toBeLessThan(contrastRatio("#25D366", "#000000"));
  });

  it("measures contrast as the usual ratio", () => {
    expect(contrastRatio("#000000", "#ffffff")).toBeCloseTo(21, 5);
    expect(contrastRatio("#777777", "#777777")).toBe(1);
  });
});
