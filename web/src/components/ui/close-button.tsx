import { forwardRef, type ButtonHTMLAttributes } from "react";
import { X } from "lucide-react";
import { cva, type VariantProps } from "class-variance-authority";
import { cn } from "../../lib/utils";

// The bare X that closes a dialog or dismisses a notice; its label is both the accessible name and the tooltip.

export const closeButtonVariants = cva("rounded-sm opacity-70 hover:opacity-100", {
  variants: {
    variant: {
      /** In a dialog's corner or header row. */
      dialog: "transition-opacity focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
      /** On a notice: a fixed square, muted. */
      notice: "h-5 w-5 shrink-0 text-muted-foreground",
    },
  },
  defaultVariants: { variant: "dialog" },
});

export interface CloseButtonProps
  extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children" | "title" | "aria-label">,
    VariantProps<typeof closeButtonVariants> {
  label: string;
}

export const CloseButton = forwardRef<HTMLButtonElement, CloseButtonProps>(({ className, variant, label, type, ...props }, ref) => (
  <button ref={ref} type={type ?? "button"} aria-label={label} title={label} className={cn(closeButtonVariants({ variant }), className)} {...props}>
    <X className="h-4 w-4" aria-hidden="true" />
  </button>
));
CloseButton.displayName = "CloseButton";
