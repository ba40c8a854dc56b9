import { describe, expect, it } from "vitest";
import { config } from "../test/encodeConfig";
import { useEncodeConfigStore } from "./encodeConfigStore";

describe("encodeConfigStore", () => {
  it("gives each selected video its own copy of a preset", () => {
    const preset = config();
    const store = useEncodeConfigStore.getState();
    store.setConfig("untouched", config({ codec: "VP9" }, {}, "webm"));
    store.applyPresetToSelected(new Set(["a", "b", "c"]), preset);
    const { configsByVideoId } = useEncodeConfigStore.getState();
    const a = configsByVideoId.a!;
    useEncodeConfigStore.getState().setConfig("a", { ...a, video: { ...a.video, codec: "H265" } });
    configsByVideoId.b!.audio.bitrateKbps = 64; // even an in-place change stays with its own video

    const after = useEncodeConfigStore.getState().configsByVideoId;
    expect(after.a!.video.codec).toBe("H265");
    expect(after.c).toEqual(preset);
    expect(preset.audio.bitrateKbps).toBe(128);
    expect(after.untouched!.video.codec).toBe("VP9");
  });
});
