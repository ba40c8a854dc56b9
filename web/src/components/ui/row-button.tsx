import { forwardRef, type ButtonHTMLAttributes } from "react";
import { cva, type VariantProps } from "class-variance-authority";
import { cn } from "../../lib/utils";

// A whole row of a list as one button: its content lies in a line, left-aligned.

export const rowButtonVariants = cva("flex items-center gap-2.5 text-left focus-visible:outline-none", {
  variants: {
    variant: {
      /** An entry of a pop-up list: rounded, highlighted under the pointer and under keyboard focus. */
      menu: "w-full rounded-md px-2 py-1.5 hover:bg-accent focus-visible:bg-accent",
      /** A row of a sidebar list whose container draws the highlight: keyboard focus rings the inside. */
      inset: "py-2 pl-2.5 focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring",
    },
  },
  defaultVariants: { variant: "menu" },
});

export interface RowButtonProps extends ButtonHTMLAttributes<HTMLButtonElement>, VariantProps<typeof rowButtonVariants> {}

export const RowButton = forwardRef<HTMLButtonElement, RowButtonProps>(({ className, variant, type, ...props }, ref) => (
  <button ref={ref} type={type ?? "button"} className={cn(rowButtonVariants({ variant }), className)} {...props} />
));
RowButton.displayName = "RowButton";
