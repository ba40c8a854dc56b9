import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Loader2, RefreshCw, Gauge } from "lucide-react";
import { Button } from "../../components/ui/button";
import { ErrorMessage } from "../../components/ui/error-message";
import { quickSizeEstimate } from "../../lib/api";
import { toAppError } from "../../lib/errors";
import { formatBytes } from "../../lib/format";
import type { EncodingPreset, Video } from "../../lib/types";
import {
  cachedSampleMb,
  cachedSampleTiming,
  estimateFigures,
  modeText,
  panelHardwareFlag,
  MIN_SAMPLE_SECONDS,
  sampleEstimateKey,
  sampleTimingKey,
  storeSample,
  timeRangeText,
  type TimeSource,
} from "../../lib/estimates";
import { useEncodeRuns } from "../../hooks/useEncodeRuns";

function Row({ label, children, testId }: { label: string; children: ReactNode; testId?: string }) {
  return (
    <div className="flex items-center justify-between gap-4 py-1.5 text-sm">
      <span className="text-muted-foreground">{label}</span>
      <span data-testid={testId} className="flex items-center gap-1.5 text-right tabular-nums">
        {children}
      </span>
    </div>
  );
}

// Settings the user is still changing (a preset being picked, a CRF slider dragged) are left alone this long before a
// sample runs: a sample cannot be stopped, and one of settings already left behind delays the next.
const AUTO_SAMPLE_DELAY_MS = 1500;

// Timing keys already sampled on their own once: a failure is not tried again by itself, only from the buttons.
const autoSampled = new Set<string>();

const TIME_TITLES: Record<TimeSource, string> = {
  sample: "From the 10-second sample encode of this video with these settings",
  history: "From recent conversions of similar videos with these settings",
  model: "Rough guess: no sample or similar conversion to go by",
};

export function EstimatePanel({ video, config }: { video: Video; config: EncodingPreset }) {
  const key = sampleEstimateKey(video.id, config);
  const timingKey = sampleTimingKey(video.id, config);
  const runs = useEncodeRuns();
  const [sampled, setSampled] = useState<number | null>(() => cachedSampleMb(video.id, config));
  // The timing is read from the cache as the panel draws; a finished sample redraws it.
  const [, setSamplesDone] = useState(0);
  const timing = cachedSampleTiming(video.id, config);
  const figures = useMemo(() => estimateFigures(video, config, panelHardwareFlag(config), runs, timing), [video, config, runs, timing]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const shownKey = useRef(key);
  shownKey.current = key;

  // A new video or configuration shows what is known for it, and drops the old failure.
  useEffect(() => {
    setSampled(cachedSampleMb(video.id, config));
    setError(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key stands for the video and the configuration
  }, [key]);

  // A sample the panel started by itself fails quietly: the time then comes from elsewhere, and the buttons still
  // run one that says why.
  const runSample = async (auto = false) => {
    const startedKey = key;
    const startedConfig = config;
    setBusy(true);
    setError(null);
    try {
      const result = await quickSizeEstimate(video.id, startedConfig);
      storeSample(video.id, startedConfig, result);
      // Shown only while the panel still shows the settings it was run with; the cache keeps it for later.
      if (shownKey.current === startedKey) setSampled(result.estimatedMb);
      setSamplesDone((n) => n + 1);
    } catch (e) {
      if (!auto && shownKey.current === startedKey) setError(toAppError(e).message);
    } finally {
      setBusy(false);
    }
  };

  // The time estimate needs a sample of this video with these settings: one runs by itself once the settings
  // have stayed put for a moment, unless this one was already tried. A video shorter than the sample is sampled
  // whole: the fixed model knows nothing of a short clip's start-up, which is most of its time.
  const canSample = (video.metadata?.durationSeconds ?? 0) >= MIN_SAMPLE_SECONDS;
  const autoPending = canSample && timing === null && !autoSampled.has(timingKey);
  useEffect(() => {
    if (!autoPending || busy) return;
    const timer = setTimeout(() => {
      autoSampled.add(timingKey);
      void runSample(true);
    }, AUTO_SAMPLE_DELAY_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runSample reads the current render's video and configuration
  }, [autoPending, busy, timingKey]);

  const spinner = <Loader2 className="h-3.5 w-3.5 animate-spin" aria-hidden="true" />;
  const { sizeMb, share, time, length, pixels, mode } = figures;

  return (
    <section data-testid="estimate-panel" className="rounded-xl border bg-card p-4 text-card-foreground shadow-sm">
      <h3 className="mb-2 text-xs font-semibold uppercase tracking-wide text-muted-foreground">Estimated output</h3>
      <div className="divide-y">
        <Row label="Output size" testId="estimate-size">
          {mode === "crf" ? (
            sampled !== null ? (
              <>
                <span title="From 10-second sample encode (extrapolated)">
                  ~{sampled.toFixed(1)} MB <span className="text-muted-foreground">(sampled)</span>
                </span>
                <Button
                  variant="ghost"
                  size="icon-sm"
                  title="Re-run sample encode"
                  aria-label="Re-run sample encode"
                  disabled={busy}
                  onClick={() => void runSample()}
                >
                  {busy ? spinner : <RefreshCw className="h-3.5 w-3.5" aria-hidden="true" />}
                </Button>
              </>
            ) : (
              <>
                <span className="italic text-muted-foreground">Unknown (CRF mode)</span>
                <Button
                  variant="outline"
                  size="xs"
                  title="Run a 10-second sample encode to estimate the full output size"
                  data-testid="quick-estimate"
                  disabled={busy}
                  onClick={() => void runSample()}
                >
                  {busy ? spinner : <Gauge className="h-3.5 w-3.5" aria-hidden="true" />}
                  Quick estimate
                </Button>
              </>
            )
          ) : sizeMb !== null && Number.isFinite(sizeMb) ? (
            `${sizeMb.toFixed(1)} MB`
          ) : (
            "—"
          )}
        </Row>
        {error !== null && (
          <div data-testid="estimate-error" className="py-1.5 text-xs text-destructive">
            <ErrorMessage message={error} />
          </div>
        )}
        {share !== null && Number.isFinite(share) && sizeMb !== null && (
          <Row label="vs. source" testId="estimate-share">
            {`${(share * 100).toFixed(0)}% (${formatBytes(video.metadata?.sizeBytes ?? 0)} → ${sizeMb.toFixed(1)} MB)`}
          </Row>
        )}
        <Row label="Conversion time" testId="estimate-time">
          {!(length > 0 && pixels > 0) ? (
            "—"
          ) : time.source === "model" && (busy || autoPending) ? (
            <span data-source="measuring" className="flex items-center gap-1.5 text-muted-foreground">
              {spinner}
              Measuring…
            </span>
          ) : (
            <span data-source={time.source} title={TIME_TITLES[time.source]}>
              {timeRangeText(time.range, " to ")}
            </span>
          )}
        </Row>
        <Row label="Mode" testId="estimate-mode">
          {modeText(mode)}
        </Row>
      </div>
    </section>
  );
}
