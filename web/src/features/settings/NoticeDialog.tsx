// The third-party notice that ships with the program, shown from About: the licences of the libraries the
// program links and of the packages inside the page, written at build time.
import { useEffect, useState } from "react";
import { LoaderCircle } from "lucide-react";
import { Button } from "../../components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../../components/ui/dialog";
import { readThirdPartyNotice } from "../../shell";

export interface NoticeDialogProps {
  open: boolean;
  onClose(): void;
}

type Loaded = { state: "loading" } | { state: "ready"; text: string } | { state: "failed"; reason: string };

export function NoticeDialog({ open, onClose }: NoticeDialogProps) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });

  useEffect(() => {
    if (!open) return;
    let current = true;
    setLoaded({ state: "loading" });
    readThirdPartyNotice().then(
      (text) => current && setLoaded({ state: "ready", text }),
      (e: unknown) => current && setLoaded({ state: "failed", reason: e instanceof Error ? e.message : String(e) }),
    );
    return () => {
      current = false;
    };
  }, [open]);

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent
        data-testid="notice-dialog"
        overlayClassName="z-[70] bg-black/50"
        className="z-[70] flex max-h-[85vh] w-[720px] max-w-[92vw] flex-col gap-3 p-5"
      >
        <DialogTitle className="text-base font-semibold">Third-party licences</DialogTitle>
        <DialogDescription className="text-xs text-muted-foreground">
          The licences of the libraries Reelmint links and of the packages its window is built from. This notice also ships with the program, as
          THIRD-PARTY-NOTICES.txt beside its documentation.
        </DialogDescription>
        {loaded.state === "loading" && (
          <div className="flex items-center gap-2 py-6 text-sm text-muted-foreground">
            <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
            Reading the notice…
          </div>
        )}
        {loaded.state === "failed" && (
          <p role="alert" className="text-sm text-destructive">
            The notice could not be shown: {loaded.reason}
          </p>
        )}
        {loaded.state === "ready" && (
          <pre
            data-testid="notice-text"
            tabIndex={0}
            className="min-h-0 flex-1 select-text overflow-auto whitespace-pre-wrap break-words rounded-md border bg-muted/40 p-3 font-mono text-[11px] leading-relaxed"
          >
            {loaded.text}
          </pre>
        )}
        <div className="flex justify-end">
          <Button variant="outline" size="sm" onClick={onClose}>
            Close
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
