import { useState } from "react";
import { Film } from "lucide-react";
import { Button } from "../../components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../../components/ui/dialog";
import { APP_VERSION } from "../../lib/appInfo";
import { NoticeDialog } from "./NoticeDialog";

export interface AboutDialogProps {
  open: boolean;
  onClose(): void;
}

const facts: [string, string][] = [
  ["Engine", "ffmpeg + ffprobe from the search path, run by the program as child processes"],
  ["Stack", "C++23 · SQLite · GTK 3 + WebKitGTK · React + TypeScript"],
];

export function AboutDialog({ open, onClose }: AboutDialogProps) {
  const [noticeOpen, setNoticeOpen] = useState(false);
  return (
    <>
      <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
        <DialogContent
          data-testid="about-dialog"
          overlayClassName="z-[60] bg-black/50 backdrop-blur-sm"
          className="z-[60] w-[440px] max-w-[90vw] gap-5 p-6"
        >
          <div className="flex items-center gap-3">
            <div className="flex h-12 w-12 items-center justify-center rounded-xl bg-primary/10">
              <Film className="h-6 w-6 text-primary" aria-hidden="true" />
            </div>
            <div>
              <DialogTitle className="text-lg font-semibold">Reelmint</DialogTitle>
              <div className="mt-1 text-xs text-muted-foreground" data-testid="about-version">
                v{APP_VERSION} · Tessel Dev
              </div>
            </div>
          </div>
          <DialogDescription className="text-sm leading-relaxed text-foreground/90">
            A fully-offline desktop video converter. Runs the ffmpeg and ffprobe installed on the system (found on the search path). Drop in videos,
            pick a preset, preview, convert.
          </DialogDescription>
          <dl className="divide-y rounded-md border text-xs">
            {facts.map(([label, value]) => (
              <div key={label} className="flex gap-3 px-3 py-2">
                <dt className="w-20 shrink-0 pt-px text-[10px] uppercase tracking-wide text-muted-foreground">{label}</dt>
                <dd className="font-mono">{value}</dd>
              </div>
            ))}
          </dl>
          <p className="text-[11px] leading-relaxed text-muted-foreground">
            ffmpeg and ffprobe are not part of Reelmint: they come with the system's packages, under those packages' licences. The other components
            are under their own licences, listed in the third-party notice that ships with the program.
          </p>
          <div className="flex justify-between gap-2">
            <Button variant="ghost" size="sm" onClick={() => setNoticeOpen(true)} data-testid="about-licences">
              Third-party licences
            </Button>
            <Button variant="outline" size="sm" onClick={onClose}>
              Close
            </Button>
          </div>
        </DialogContent>
      </Dialog>
      <NoticeDialog open={open && noticeOpen} onClose={() => setNoticeOpen(false)} />
    </>
  );
}
