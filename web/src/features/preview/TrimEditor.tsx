import { useEffect, useState } from "react";
import { RotateCcw } from "lucide-react";
import { Button } from "../../components/ui/button";
import { ErrorMessage } from "../../components/ui/error-message";
import { Input } from "../../components/ui/input";
import { Label } from "../../components/ui/label";
import { Slider } from "../../components/ui/slider";
import { toAppError } from "../../lib/errors";
import { formatTimecode, parseTimecode } from "../../lib/format";
import type { TrimRange, Video } from "../../lib/types";
import { commitTrim, holdApart } from "./previewRules";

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

  useEffect(() => {
    setStartText(formatTimecode(shownStart));
    setEndText(formatTimecode(shownEnd));
    setThumbs([shownStart, shownEnd]);
  }, [shownStart, shownEnd]);

  // A refused trim leaves the stored one in force, so the fields go back to it and the reason is shown.
  const send = async (next: TrimRange | null) => {
    try {
      await onChange(next);
      setError(null);
    } catch (e) {
      setError(toAppError(e).message);
      setStartText(formatTimecode(shownStart));
      setEndText(formatTimecode(shownEnd));
      setThumbs([shownStart, shownEnd]);
    }
  };

  const commitField = (which: "start" | "end", text: string) => {
    const value = parseTimecode(text);
    if (value === null) {
      if (which === "start") setStartText(formatTimecode(shownStart));
      else setEndText(formatTimecode(shownEnd));
      return;
    }
    if (which === "start") setStartText(formatTimecode(value));
    else setEndText(formatTimecode(value));
    void send(which === "start" ? commitTrim(value, shownEnd, length) : commitTrim(shownStart, value, length));
  };

  return (
    <section data-testid="trim-editor" className="rounded-xl border bg-card p-4 text-card-foreground shadow-sm">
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
        <Slider
          data-testid="trim-slider"
          aria-label="Trim range"
          className="mb-4"
          min={0}
          max={length}
          step={0.1}
          minStepsBetweenThumbs={5}
          value={thumbs}
          onValueChange={(v) => {
            const [a, b] = holdApart(thumbs, v, length);
            setThumbs([a, b]);
            setStartText(formatTimecode(a));
            setEndText(formatTimecode(b));
            void send(commitTrim(a, b, length));
          }}
        />
      )}
      <div className="grid grid-cols-2 gap-3">
        <div className="grid gap-1.5">
          <Label htmlFor="trim-start" className="text-xs text-muted-foreground">
            Start
          </Label>
          <Input
            id="trim-start"
            data-testid="trim-start"
            className="font-mono"
            value={startText}
            onChange={(e) => setStartText(e.target.value)}
            onBlur={(e) => commitField("start", e.target.value)}
          />
        </div>
        <div className="grid gap-1.5">
          <Label htmlFor="trim-end" className="text-xs text-muted-foreground">
            End
          </Label>
          <Input
            id="trim-end"
            data-testid="trim-end"
            className="font-mono"
            value={endText}
            onChange={(e) => setEndText(e.target.value)}
            onBlur={(e) => commitField("end", e.target.value)}
          />
        </div>
      </div>
      {error !== null && (
        <div data-testid="trim-error" className="mt-2 text-xs text-destructive">
          <ErrorMessage message={error} />
        </div>
      )}
      <p className="mt-2 text-xs text-muted-foreground">Trimmed clip must be at least 5 seconds for preview.</p>
    </section>
  );
}
