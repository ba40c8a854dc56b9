import { useState } from "react";
import { Upload } from "lucide-react";
import { Button } from "../../components/ui/button";
import { useDragDrop } from "../../hooks/useDragDrop";
import { cn } from "../../lib/utils";
import { addFiles, browseForVideos } from "./browse";

export function DropZone() {
  const [dragging, setDragging] = useState(false);

  useDragDrop((event) => {
    if (event.type === "enter") setDragging(true);
    else if (event.type === "leave") setDragging(false);
    else {
      setDragging(false);
      if (event.paths.length > 0) void addFiles(event.paths);
    }
  });

  return (
    <div className="p-3">
      <div
        data-testid="drop-zone"
        data-dragging={dragging}
        className={cn(
          "flex flex-col items-center gap-1.5 rounded-lg border-2 border-dashed px-3 py-4 text-center transition-colors",
          dragging ? "border-primary bg-primary/15 ring-2 ring-inset ring-primary" : "border-border hover:border-muted-foreground/40",
        )}
      >
        <div
          className={cn(
            "flex h-10 w-10 items-center justify-center rounded-full transition-colors",
            dragging ? "bg-primary text-primary-foreground" : "bg-muted text-muted-foreground",
          )}
        >
          <Upload className="h-4 w-4" aria-hidden="true" />
        </div>
        <div className="text-sm font-medium">Drop videos here</div>
        <div className="text-[11px] text-muted-foreground">or browse to add files</div>
        <Button variant="outline" size="xs" className="mt-1" onClick={() => void browseForVideos()}>
          Browse files
        </Button>
      </div>
    </div>
  );
}
