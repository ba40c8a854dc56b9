import { forwardRef, type ButtonHTMLAttributes } from "react";
import { cva, type VariantProps } from "class-variance-authority";
import { cn } from "../../lib/utils";

// A small bordered choice among a few (a container, a bitrate, a speed). The view gives it its role: a radio in a
// radiogroup, or a toggle with aria-pressed.

export const chipVariants = cva(
  "rounded-md border transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-50 disabled:hover:bg-transparent",
  {
    variants: {
      variant: {
        /** The picked chip is tinted with the primary colour. */
        tint: "",
        /** The picked chip is filled with the primary colour. */
        solid: "",
      },
      size: {
        default: "px-3 py-1.5 text-sm",
        sm: "px-2.5 py-1 text-xs font-medium",
      },
      selected: { true: "border-primary", false: "hover:bg-accent" },
    },
    compoundVariants: [
      { variant: "tint", selected: true, class: "bg-primary/10 text-primary" },
      { variant: "tint", selected: false, class: "border-input" },
      { variant: "solid", selected: true, class: "bg-primary text-primary-foreground" },
      { variant: "solid", selected: false, class: "bg-background" },
    ],
    defaultVariants: { variant: "tint", size: "default", selected: false },
  },
);

export interface ChipProps extends ButtonHTMLAttributes<HTMLButtonElement>, VariantProps<typeof chipVariants> {}

export const Chip = forwardRef<HTMLButtonElement, ChipProps>(({ className, variant, size, selected, type, ...props }, ref) => (
  <button ref={ref} type={type ?? "button"} className={cn(chipVariants({ variant, size, selected }), className)} {...props} />
));
Chip.displayName = "Chip";
