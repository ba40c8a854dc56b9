// The header's Tools menu: three one-shot smart actions on the first selected video.
import { useState } from "react";
import { AudioLines, Gauge, Image, Wand2 } from "lucide-react";
import { Button } from "../../components/ui/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "../../components/ui/dropdown-menu";
import { useSettingsStore } from "../../stores/settingsStore";
import { useVideosStore } from "../../stores/videosStore";
import { ChangeSpeedDialog, ExtractAudioDialog, MakeGifDialog } from "./dialogs";

type Action = "audio" | "gif" | "speed";

const items: { id: Action; label: string; Icon: typeof Wand2 }[] = [
  { id: "audio", label: "Extract audio…", Icon: AudioLines },
  { id: "gif", label: "Make GIF…", Icon: Image },
  { id: "speed", label: "Change speed…", Icon: Gauge },
];

export function ToolsMenu() {
  const videos = useVideosStore((s) => s.videos);
  const selectedIds = useVideosStore((s) => s.selectedIds);
  const defaultOutputFolder = useSettingsStore((s) => s.settings.defaultOutputFolder);
  const [open, setOpen] = useState<Action | null>(null);
  const firstId = [...selectedIds].find((id) => videos.some((v) => v.id === id));
  const video = videos.find((v) => v.id === firstId) ?? null;
  const close = () => setOpen(null);
  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size="icon" aria-label="Tools" title="Tools — smart actions" data-testid="tools-menu">
            <Wand2 className="h-4 w-4" aria-hidden="true" />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" className="min-w-[200px]">
          <DropdownMenuLabel className="text-xs text-muted-foreground">Smart actions</DropdownMenuLabel>
          {items.map(({ id, label, Icon }) => (
            <DropdownMenuItem
              key={id}
              disabled={!video}
              title={video ? undefined : "Select a video first"}
              data-testid={`tools-${id}`}
              onSelect={() => setOpen(id)}
            >
              <Icon aria-hidden="true" />
              {label}
            </DropdownMenuItem>
          ))}
          {!video && (
            <>
              <DropdownMenuSeparator />
              <p className="px-2 py-1.5 text-xs text-muted-foreground">Select a video in the queue first.</p>
            </>
          )}
        </DropdownMenuContent>
      </DropdownMenu>
      <ExtractAudioDialog open={open === "audio"} video={video} defaultOutputFolder={defaultOutputFolder} onClose={close} />
      <MakeGifDialog open={open === "gif"} video={video} defaultOutputFolder={defaultOutputFolder} onClose={close} />
      <ChangeSpeedDialog open={open === "speed"} video={video} defaultOutputFolder={defaultOutputFolder} onClose={close} />
    </>
  );
}
