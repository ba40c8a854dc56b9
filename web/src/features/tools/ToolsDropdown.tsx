// The header's Tools menu: three one-shot smart actions on the first selected video. Fetched on the first click
// of the Tools button (ToolsMenu), which it then replaces, opening at once.
import { useState } from "react";
import { AudioLines, Gauge, Image, type LucideIcon } from "lucide-react";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "../../components/ui/dropdown-menu";
import { MountWhenOpened, lazyView } from "../../lib/lazyView";
import { ToolsButton } from "./ToolsButton";
import { useSettingsStore } from "../../stores/settingsStore";
import { useVideosStore } from "../../stores/videosStore";

const ExtractAudioDialog = lazyView(
  () => import("./dialogs"),
  (m) => m.ExtractAudioDialog,
);
const MakeGifDialog = lazyView(
  () => import("./dialogs"),
  (m) => m.MakeGifDialog,
);
const ChangeSpeedDialog = lazyView(
  () => import("./dialogs"),
  (m) => m.ChangeSpeedDialog,
);

type Action = "audio" | "gif" | "speed";

const items: { id: Action; label: string; Icon: LucideIcon }[] = [
  { id: "audio", label: "Extract audio…", Icon: AudioLines },
  { id: "gif", label: "Make GIF…", Icon: Image },
  { id: "speed", label: "Change speed…", Icon: Gauge },
];

export function ToolsDropdown({ defaultOpen }: { defaultOpen: boolean }) {
  const videos = useVideosStore((s) => s.videos);
  const selectedIds = useVideosStore((s) => s.selectedIds);
  const defaultOutputFolder = useSettingsStore((s) => s.settings.defaultOutputFolder);
  const [open, setOpen] = useState<Action | null>(null);
  const firstId = [...selectedIds].find((id) => videos.some((v) => v.id === id));
  const video = videos.find((v) => v.id === firstId) ?? null;
  const close = () => setOpen(null);
  return (
    <>
      <DropdownMenu defaultOpen={defaultOpen}>
        <DropdownMenuTrigger asChild>
          <ToolsButton />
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
      <MountWhenOpened open={open === "audio"}>
        <ExtractAudioDialog open={open === "audio"} video={video} defaultOutputFolder={defaultOutputFolder} onClose={close} />
      </MountWhenOpened>
      <MountWhenOpened open={open === "gif"}>
        <MakeGifDialog open={open === "gif"} video={video} defaultOutputFolder={defaultOutputFolder} onClose={close} />
      </MountWhenOpened>
      <MountWhenOpened open={open === "speed"}>
        <ChangeSpeedDialog open={open === "speed"} video={video} defaultOutputFolder={defaultOutputFolder} onClose={close} />
      </MountWhenOpened>
    </>
  );
}
