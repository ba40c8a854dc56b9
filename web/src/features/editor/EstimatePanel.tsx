import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Loader2, RefreshCw, Gauge } from "lucide-react";
import { Button } from "../../components/ui/button";
import { ErrorMessage } from "../../components/ui/error-message";
import { quickSizeEstimate } from "../../lib/api";
import { toAppError } from "../../lib/errors";
import { formatBytes, formatDuration } from "../../lib/format";
import type { EncodingPreset, Video } from "../../lib/types";
import { cachedSampleMb, estimateFigures, modeText, panelHardwareFlag, sampleEstimateKey, storeSampleMb } from "./estimates";
import { useEncodeRuns } from "./useEncodeRuns";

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

export function EstimatePanel({ video, config }: { video: Video; config: EncodingPreset }) {
  const key = sampleEstimateKey(video.id, config);
  const runs = useEncodeRuns();
  const figures = useMemo(() => estimateFigures(video, config, panelHardwareFlag(config), runs), [video, config, runs]);
  const [sampled, setSampled] = useState<number | null>(() => cachedSampleMb(video.id, config));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const shownKey = useRef(key);
  shownKey.current = key;

  // A new video or configuration shows what is known for it, and drops the old failure.
  useEffect(() => {
    setSampled(cachedSampleMb(video.id, config));
    setError(null);
  }, [key]); // the key stands for the video and the configuration

  const runSample = async () => {
    const startedKey = key;
    setBusy(true);
    setError(null);
    try {
      const result = await quickSizeEstimate(video.id, config);
      storeSampleMb(startedKey, result.estimatedMb);
      // Shown only while the panel still shows the settings it was run with; the cache keeps it for later.
      if (shownKey.current === startedKey) setSampled(result.estimatedMb);
    } catch (e) {
      if (shownKey.current === startedKey) setError(toAppError(e).message);
    } finally {
      setBusy(false);
    }
  };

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
          {length > 0 && pixels > 0 ? `${formatDuration(time.minSeconds)} to ${formatDuration(time.maxSeconds)}` : "—"}
        </Row>
        <Row label="Mode" testId="estimate-mode">
          {modeText(mode)}
        </Row>
      </div>
    </section>
  );
}
