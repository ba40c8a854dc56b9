import type { ReactNode } from "react";
import { cva, type VariantProps } from "class-variance-authority";
import { cn } from "../../lib/utils";
import { Label } from "./label";

// A labelled control: the label above what it names. "roomy" is the settings form (a full-size label, with room
// beside it for a small action); "compact" the editor's small grey label close over its control.
const fieldVariants = cva("", {
  variants: { density: { roomy: "space-y-2", compact: "grid gap-1.5" } },
  defaultVariants: { density: "roomy" },
});

export interface FieldProps extends VariantProps<typeof fieldVariants> {
  label: ReactNode;
  /** The id of the control the label names. */
  htmlFor?: string;
  /** Shown at the label's far end (a compact field has nothing there unless given). */
  aside?: ReactNode;
  className?: string;
  children: ReactNode;
}

export function Field({ label, htmlFor, aside, density, className, children }: FieldProps) {
  const compact = density === "compact";
  const title = (
    <Label htmlFor={htmlFor} className={compact ? "text-xs text-muted-foreground" : undefined}>
      {label}
    </Label>
  );
  return (
    <div className={cn(fieldVariants({ density }), className)}>
      {compact && aside === undefined ? (
        title
      ) : (
        <div className="flex items-center justify-between gap-2">
          {title}
          {aside}
        </div>
      )}
      {children}
    </div>
  );
}
