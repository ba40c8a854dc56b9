import { forwardRef, type ButtonHTMLAttributes } from "react";
import { cva, type VariantProps } from "class-variance-authority";
import { cn } from "../../lib/utils";

// A card the user ticks on and off (a library file, a destination): a checkbox the size of its content.

export const toggleCardVariants = cva(
  "flex flex-col rounded-lg border bg-card text-left transition-colors hover:border-primary/50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
  {
    variants: {
      variant: {
        /** A ticked card gets a primary border and a soft primary halo around it. */
        ringed: "",
        /** A ticked card gets a primary border and a primary tint. */
        tinted: "",
      },
      checked: { true: "border-primary", false: "" },
    },
    compoundVariants: [
      { variant: "ringed", checked: true, class: "ring-2 ring-primary/40" },
      { variant: "tinted", checked: true, class: "bg-primary/10" },
    ],
    defaultVariants: { variant: "ringed", checked: false },
  },
);

export interface ToggleCardProps
  extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "role">,
    Omit<VariantProps<typeof toggleCardVariants>, "checked"> {
  checked: boolean;
}

export const ToggleCard = forwardRef<HTMLButtonElement, ToggleCardProps>(({ className, variant, checked, type, ...props }, ref) => (
  <button
    ref={ref}
    type={type ?? "button"}
    role="checkbox"
    aria-checked={checked}
    className={cn(toggleCardVariants({ variant, checked }), className)}
    {...props}
  />
));
ToggleCard.displayName = "ToggleCard";
