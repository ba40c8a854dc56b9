import type { AudioChannels, AudioCodec, EncodingPreset } from "../../lib/types";
import { audioBitrateChoices, audioCodecChoices } from "./editorRules";
import { SelectField } from "./Field";

export function AudioSection({ config, onChange }: { config: EncodingPreset; onChange(config: EncodingPreset): void }) {
  const audio = config.audio;
  const setAudio = (patch: Partial<EncodingPreset["audio"]>) => onChange({ ...config, audio: { ...audio, ...patch } });
  return (
    <div className="grid grid-cols-3 gap-3">
      <SelectField
        label="Codec"
        name="Audio codec"
        testId="audio-codec"
        value={audio.codec}
        choices={audioCodecChoices}
        onChange={(v) => setAudio({ codec: v as AudioCodec })}
      />
      <SelectField
        label="Bitrate"
        name="Audio bitrate"
        testId="audio-bitrate"
        value={String(audio.bitrateKbps)}
        choices={audioBitrateChoices.map((k) => ({ value: String(k), label: `${k} kbps` }))}
        disabled={audio.codec === "copy" || audio.codec === "none"}
        onChange={(v) => setAudio({ bitrateKbps: Number(v) })}
      />
      <SelectField
        label="Channels"
        testId="audio-channels"
        value={audio.channels}
        choices={[
          { value: "original", label: "Original" },
          { value: "stereo", label: "Stereo" },
          { value: "mono", label: "Mono" },
        ]}
        disabled={audio.codec === "none"}
        onChange={(v) => setAudio({ channels: v as AudioChannels })}
      />
    </div>
  );
}
