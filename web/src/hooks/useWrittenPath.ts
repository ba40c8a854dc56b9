import { useEffect, useState } from "react";
import { resolveOutputPath } from "../lib/api";

/**
 * The path a conversion or a Tools action will really write: the back end numbers a name that a file or an
 * unfinished job already has. Until it answers (and if it cannot) the path as built is shown.
 */
export function useWrittenPath(open: boolean, outputPath: string): string {
  const [resolved, setResolved] = useState<{ asked: string; written: string } | null>(null);
  useEffect(() => {
    // A name answered for an earlier opening may have been taken by the job that opening started.
    if (!open) {
      setResolved(null);
      return;
    }
    let live = true;
    resolveOutputPath(outputPath).then(
      (written) => live && setResolved({ asked: outputPath, written }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [open, outputPath]);
  return resolved !== null && resolved.asked === outputPath ? resolved.written : outputPath;
}
