// One destination of the "Send to..." mode: a toggle card with the brand's icon, its pick order and what the
// conversion will do (remux or encode), or a warning when the video is longer than the destination takes.
import {
  AlertTriangle,
  Globe,
  Hash,
  Instagram,
  Mail,
  MessageCircle,
  MessageSquare,
  Music,
  Play,
  Slack,
  Youtube,
  type LucideIcon,
} from "lucide-react";
import { ToggleCard } from "../../components/ui/toggle-card";
import { accentProperties, accentText } from "../../lib/accent";
import type { Video } from "../../lib/types";
import { cn } from "../../lib/utils";
import { exceedsMaxDuration, pickPlan, remuxTitle, type Destination } from "./destinations";

const icons: Record<string, LucideIcon> = { MessageCircle, Hash, MessageSquare, Mail, Instagram, Music, Youtube, Play, Globe, Slack };

export function DestinationTile({
  destination,
  picked,
  order,
  video,
  onToggle,
}: {
  destination: Destination;
  picked: boolean;
  order: number;
  video: Video;
  onToggle: () => void;
}) {
  const Icon = icons[destination.icon] ?? Globe;
  const plan = pickPlan(video, destination);
  const tooLong = !picked && exceedsMaxDuration(video, destination);
  return (
    <ToggleCard
      variant="tinted"
      checked={picked}
      aria-label={destination.name}
      title={destination.blurb}
      data-testid={`dest-${destination.id}`}
      onClick={onToggle}
      className="h-[88px] justify-between p-2.5"
    >
      <div className="flex items-start justify-between">
        <span
          data-testid={`dest-icon-${destination.id}`}
          className={cn(
            "flex h-7 w-7 items-center justify-center rounded-md border",
            accentText,
            "border-[color:var(--brand-edge)] bg-[color:var(--brand-tint)] dark:border-[color:var(--brand-dark-edge)] dark:bg-[color:var(--brand-dark-tint)]",
          )}
          style={accentProperties(destination.accent)}
        >
          <Icon className="h-4 w-4" aria-hidden="true" />
        </span>
        {/* The tag sits up here, where it never shortens the destination's name. */}
        <span className="flex items-center gap-1.5">
          {plan !== "encode" && (
            <span
              data-testid={`dest-remux-${destination.id}`}
              title={remuxTitle(video, destination)}
              className="whitespace-nowrap rounded bg-emerald-500/15 px-1 text-[10px] font-medium text-emerald-600 dark:text-emerald-400"
            >
              {plan === "remux" ? "remux" : "remux video"}
            </span>
          )}
          {picked ? (
            <span
              data-testid={`dest-order-${destination.id}`}
              className="flex h-5 w-5 items-center justify-center rounded-full bg-primary text-[11px] font-semibold text-primary-foreground"
            >
              {order}
            </span>
          ) : (
            tooLong && (
              <span role="img" aria-label="Source exceeds destination's max duration" title="Source exceeds destination's max duration">
                <AlertTriangle className="h-4 w-4 text-amber-500" aria-hidden="true" />
              </span>
            )
          )}
        </span>
      </div>
      <div className="min-w-0">
        <div className="truncate text-sm font-semibold">{destination.name}</div>
        <div className="truncate font-mono text-[11px] text-muted-foreground">{destination.shortInfo}</div>
      </div>
    </ToggleCard>
  );
}
