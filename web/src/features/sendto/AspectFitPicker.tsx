// How each picked destination whose frame differs from the video's takes the picture: bars, a crop or a stretch.
import { Button } from "../../components/ui/button";
import { accentProperties, accentText } from "../../lib/accent";
import type { FitMode, Video } from "../../lib/types";
import { cn } from "../../lib/utils";
import { destinationById, offersAspectFit } from "./destinations";

const fitTips: Record<FitMode, string> = {
  letterbox: "Fit inside the frame; bars fill the rest.",
  crop: "Crop the centre to fit the frame.",
  squish: "Stretch to fit. Distorts the image.",
};
const fitModes: FitMode[] = ["letterbox", "crop", "squish"];

export function AspectFitPicker({
  video,
  picked,
  fits,
  onFit,
}: {
  video: Video;
  picked: string[];
  fits: Record<string, FitMode>;
  onFit: (id: string, fit: FitMode) => void;
}) {
  const rows = picked.map(destinationById).filter((d) => offersAspectFit(video, d));
  if (rows.length === 0) return null;
  return (
    <section className="space-y-2 rounded-lg border p-3" data-testid="aspect-fit">
      <h3 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">Aspect fit</h3>
      {rows.map((d) => {
        const current = fits[d.id] ?? "letterbox";
        return (
          <div key={d.id} className="flex flex-wrap items-center gap-2">
            <span className={cn("min-w-28 text-sm font-medium", accentText)} style={accentProperties(d.accent)}>
              {d.name}
            </span>
            {fitModes.map((fit) => (
              <Button
                key={fit}
                size="sm"
                variant={current === fit ? "default" : "outline"}
                aria-pressed={current === fit}
                aria-label={`${d.name} ${fit} aspect fit`}
                title={fitTips[fit]}
                data-testid={`fit-${d.id}-${fit}`}
                onClick={() => onFit(d.id, fit)}
              >
                {fit.charAt(0).toUpperCase() + fit.slice(1)}
              </Button>
            ))}
          </div>
        );
      })}
    </section>
  );
}
