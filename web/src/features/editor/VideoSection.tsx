import { useId } from "react";
import { Label } from "../../components/ui/label";
import { RadioGroup, RadioGroupItem } from "../../components/ui/radio-group";
import { Slider } from "../../components/ui/slider";
import type { EncodingPreset, VideoCodec } from "../../lib/types";
import {
  clampCrf,
  crfLabel,
  crfRange,
  framerateChoiceValue,
  framerateChoices,
  framerateFromChoice,
  resolutionChoiceValue,
  resolutionChoices,
  resolutionFromChoice,
  videoCodecChoices,
  withQualityChoice,
  withVideoCodec,
  type QualityChoice,
} from "./editorRules";
import { NumberField, SelectField } from "./Field";

interface Props {
  config: EncodingPreset;
  onChange(config: EncodingPreset): void;
}

const qualityChoices: readonly { value: QualityChoice; label: string }[] = [
  { value: "crf", label: "CRF (quality)" },
  { value: "bitrate", label: "Bitrate (CBR)" },
  { value: "twoPass", label: "Target size (2-pass)" },
];

export function VideoSection({ config, onChange }: Props) {
  const video = config.video;
  const setVideo = (patch: Partial<EncodingPreset["video"]>) => onChange({ ...config, video: { ...video, ...patch } });
  const radioId = useId();
  const q = video.qualityMode;
  const res = video.resolution;

  return (
    <div className="grid gap-4">
      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        <SelectField
          label="Codec"
          name="Video codec"
          testId="video-codec"
          value={video.codec}
          choices={videoCodecChoices}
          onChange={(v) => onChange(withVideoCodec(config, v as VideoCodec))}
        />
        <SelectField
          label="Resolution"
          testId="video-resolution"
          value={resolutionChoiceValue(res)}
          choices={resolutionChoices}
          onChange={(v) => setVideo({ resolution: resolutionFromChoice(v) })}
        />
        <SelectField
          label="Framerate"
          testId="video-framerate"
          value={framerateChoiceValue(video.framerate)}
          choices={framerateChoices}
          onChange={(v) => setVideo({ framerate: framerateFromChoice(v) })}
        />
        <SelectField
          label="Hardware acceleration"
          testId="video-hw"
          value={video.hwAcceleration.type}
          choices={[
            { value: "auto", label: "Auto-detect" },
            { value: "disabled", label: "Software only" },
          ]}
          onChange={(v) => setVideo({ hwAcceleration: v === "auto" ? { type: "auto" } : { type: "disabled" } })}
        />
      </div>

      {res.type === "custom" && (
        <div className="grid max-w-sm grid-cols-2 gap-3">
          <NumberField
            label="Width"
            testId="video-width"
            floor={2}
            step={2}
            value={res.width}
            onChange={(width) => setVideo({ resolution: { ...res, width } })}
          />
          <NumberField
            label="Height"
            testId="video-height"
            floor={2}
            step={2}
            value={res.height}
            onChange={(height) => setVideo({ resolution: { ...res, height } })}
          />
        </div>
      )}

      <div className="grid gap-2">
        <Label className="text-xs text-muted-foreground">Quality mode</Label>
        <RadioGroup
          className="flex flex-wrap gap-x-5 gap-y-2"
          value={q.type}
          onValueChange={(v) => onChange(withQualityChoice(config, v as QualityChoice))}
          aria-label="Quality mode"
        >
          {qualityChoices.map((c) => (
            <div key={c.value} className="flex items-center gap-2">
              <RadioGroupItem id={`${radioId}-${c.value}`} value={c.value} data-testid={`quality-${c.value}`} />
              <Label htmlFor={`${radioId}-${c.value}`} className="font-normal">
                {c.label}
              </Label>
            </div>
          ))}
        </RadioGroup>
      </div>

      {q.type === "crf" && video.codec !== "Copy" && (
        <CrfBox codec={video.codec} value={q.value} onChange={(value) => setVideo({ qualityMode: { type: "crf", value } })} />
      )}
      {q.type === "bitrate" && (
        <div className="max-w-xs">
          <NumberField
            label="Video bitrate (kbps)"
            testId="video-bitrate"
            floor={1}
            value={q.kbps}
            onChange={(kbps) => setVideo({ qualityMode: { type: "bitrate", kbps } })}
          />
        </div>
      )}
      {q.type === "twoPass" && (
        <div className="grid max-w-md gap-2">
          <NumberField
            label="Target video bitrate (kbps)"
            testId="video-target-bitrate"
            floor={1}
            value={q.targetKbps}
            onChange={(targetKbps) => setVideo({ qualityMode: { type: "twoPass", targetKbps } })}
          />
          <p className="text-xs text-muted-foreground">Conversion will use two-pass encoding to hit the target.</p>
        </div>
      )}
    </div>
  );
}

function CrfBox({ codec, value, onChange }: { codec: VideoCodec; value: number; onChange(value: number): void }) {
  const { min, max } = crfRange(codec);
  return (
    <div className="grid gap-3 rounded-lg border bg-muted/40 p-3" data-testid="crf-box">
      <div className="flex items-baseline justify-between text-sm">
        <span data-testid="crf-caption">
          <span className="font-medium">CRF</span> <span className="font-mono tabular-nums">{value}</span>
          <span className="text-muted-foreground"> · {crfLabel(codec, value)}</span>
        </span>
        <span className="text-xs text-muted-foreground">
          {min}–{max}
        </span>
      </div>
      {/* A range of 0 to 0 (ProRes) cannot be laid out; the slider is shown fixed at 0 instead. */}
      <Slider
        data-testid="crf-slider"
        aria-label="CRF"
        min={min}
        max={Math.max(max, 1)}
        step={1}
        disabled={max === 0}
        value={[value]}
        onValueChange={(v) => onChange(clampCrf(codec, v[0] ?? value))}
      />
    </div>
  );
}
