import { useEffect, useRef, useState } from "react";
import { RotateCcw } from "lucide-react";
import { Button } from "../../components/ui/button";
import { ErrorMessage } from "../../components/ui/error-message";
import { Field } from "../../components/ui/field";
import { Input } from "../../components/ui/input";
import { RangeSlider } from "../../components/ui/range-slider";
import { toAppError } from "../../lib/errors";
import { formatTimecode, parseTimecode } from "../../lib/format";
import type { TrimRange, Video } from "../../lib/types";
import { commitTrim, fieldCommit, MIN_THUMB_GAP } from "./previewRules";

interface Props {
  video: Video;
  trim: TrimRange | null;
  /** Stores the trim (null clears it); a refusal rejects with the back end's message. */
  onChange(trim: TrimRange | null): Promise<void> | void;
}

export function TrimEditor({ video, trim, onChange }: Props) {
  const length = video.metadata?.durationSeconds ?? 0;
  const shownStart = trim?.startSeconds ?? 0;
  const shownEnd = trim?.endSeconds ?? length;
  const [startText, setStartText] = useState(formatTimecode(shownStart));
  const [endText, setEndText] = useState(formatTimecode(shownEnd));
  const [thumbs, setThumbs] = useState<[number, number]>([shownStart, shownEnd]);
  const [error, setError] = useState<string | null>(null);
  // One trim is sent at a time and only the newest waiting one follows it, so the trim stored last is the one
  // shown last, however fast the thumbs move. Until then the thumbs and fields keep what the user made, not
  // the stored trim a refresh in between reads.
  const [writing, setWriting] = useState(false);
  const waiting = useRef<{ trim: TrimRange | null } | null>(null);
  const running = useRef(false);

  // The thumbs and fields show the stored trim whenever it changes, and once the last write has settled (a
  // refused or clamped value then gives way to what is stored).
  useEffect(() => {
    if (writing) return;
    setStartText(formatTimecode(shownStart));
    setEndText(formatTimecode(shownEnd));
    setThumbs([shownStart, shownEnd]);
  }, [shownStart, shownEnd, writing]);

  const send = async (next: TrimRange | null) => {
    waiting.current = { trim: next };
    if (running.current) return;
    running.current = true;
    setWriting(true);
    for (;;) {
      const item: { trim: TrimRange | null } | null = waiting.current;
      if (item === null) break;
      waiting.current = null;
      try {
        await onChange(item.trim);
        setError(null);
      } catch (e) {
        // A refused trim leaves the stored one in force; the reason is shown.
        setError(toAppError(e).message);
      }
    }
    running.current = false;
    setWriting(false);
  };

  const commitField = (which: "start" | "end", text: string) => {
    const value = parseTimecode(text);
    const outcome = value === null ? null : fieldCommit(which, value, { startSeconds: shownStart, endSeconds: shownEnd }, length);
    if (outcome === null || "refused" in outcome) {
      if (outcome !== null) setError(outcome.refused);
      if (which === "start") setStartText(formatTimecode(shownStart));
      else setEndText(formatTimecode(shownEnd));
      return;
    }
    // The field shows the value committed (an end past the video reads as the video's end).
    setStartText(formatTimecode(outcome.trim.startSeconds));
    setEndText(formatTimecode(outcome.trim.endSeconds));
    setThumbs([outcome.trim.startSeconds, outcome.trim.endSeconds]);
    void send(outcome.trim);
  };

  return (
    // Busy while trims are still being written: what the thumbs and fields show is not yet stored.
    <section data-testid="trim-editor" aria-busy={writing} className="rounded-xl border bg-card p-4 text-card-foreground shadow-sm">
      <div className="mb-3 flex items-center justify-between">
        <h3 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">Trim</h3>
        <Button
          variant="ghost"
          size="xs-tight"
          data-testid="trim-reset"
          onClick={() => {
            setStartText(formatTimecode(0));
            setEndText(formatTimecode(length));
            setThumbs([0, length]);
            void send(null);
          }}
        >
          <RotateCcw className="h-3.5 w-3.5" aria-hidden="true" />
          Reset
        </Button>
      </div>
      {length > 0 && (
        <RangeSlider
          data-testid="trim-slider"
          thumbLabels={["Trim start", "Trim end"]}
          valueText={formatTimecode}
          className="mb-4"
          min={0}
          max={length}
          step={0.1}
          minGap={MIN_THUMB_GAP}
          value={thumbs}
          onValueChange={([a, b]) => {
            setThumbs([a, b]);
            setStartText(formatTimecode(a));
            setEndText(formatTimecode(b));
            void send(commitTrim(a, b, length));
          }}
        />
      )}
      <div className="grid grid-cols-2 gap-3">
        <Field density="compact" label="Start" htmlFor="trim-start">
          <Input
            id="trim-start"
            data-testid="trim-start"
            className="font-mono"
            value={startText}
            onChange={(e) => setStartText(e.target.value)}
            onBlur={(e) => commitField("start", e.target.value)}
          />
        </Field>
        <Field density="compact" label="End" htmlFor="trim-end">
          <Input
            id="trim-end"
            data-testid="trim-end"
            className="font-mono"
            value={endText}
            onChange={(e) => setEndText(e.target.value)}
            onBlur={(e) => commitField("end", e.target.value)}
          />
        </Field>
      </div>
      {error !== null && (
        <div data-testid="trim-error" className="mt-2 text-xs text-destructive">
          <ErrorMessage message={error} />
        </div>
      )}
      <p data-testid="trim-note" className="mt-2 text-xs text-muted-foreground">
        The preview shows up to 5 seconds from inside the trim; a shorter trim is previewed whole.
      </p>
    </section>
  );
}
