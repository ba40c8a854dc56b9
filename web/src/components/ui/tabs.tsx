import { createContext, forwardRef, useContext, type ButtonHTMLAttributes, type HTMLAttributes } from "react";
import { cva, type VariantProps } from "class-variance-authority";
import { cn } from "../../lib/utils";

// A row of tabs that switches what the area below shows. Each tab is a plain button in the tab order (no roving
// focus), so Tab and Enter/Space reach and pick every one.

export const tabListVariants = cva("border", {
  variants: {
    variant: {
      /** A muted track; the picked tab is raised on the background. */
      default: "bg-muted/50",
      /** A translucent track; the picked tab is filled with the primary colour. */
      primary: "bg-background/60",
    },
    size: {
      default: "inline-flex rounded-lg p-1",
      sm: "flex items-center gap-0.5 rounded-md p-0.5",
    },
  },
  defaultVariants: { variant: "default", size: "default" },
});

export const tabVariants = cva(
  "inline-flex items-center gap-1.5 font-medium transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
  {
    variants: {
      variant: { default: "", primary: "" },
      size: {
        default: "rounded-md px-3 py-1.5 text-sm",
        sm: "h-7 rounded px-2.5 text-xs",
      },
      selected: {
        true: "shadow-sm",
        false: "text-muted-foreground hover:text-foreground",
      },
    },
    compoundVariants: [
      { variant: "default", selected: true, class: "bg-background text-foreground" },
      { variant: "primary", selected: true, class: "bg-primary text-primary-foreground" },
    ],
    defaultVariants: { variant: "default", size: "default", selected: false },
  },
);

type TabListLook = VariantProps<typeof tabListVariants>;
const TabListContext = createContext<TabListLook>({});

export interface TabListProps extends HTMLAttributes<HTMLDivElement>, TabListLook {}

export const TabList = forwardRef<HTMLDivElement, TabListProps>(({ className, variant, size, ...props }, ref) => (
  <TabListContext.Provider value={{ variant, size }}>
    <div ref={ref} role="tablist" className={cn(tabListVariants({ variant, size }), className)} {...props} />
  </TabListContext.Provider>
));
TabList.displayName = "TabList";

export interface TabProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  selected: boolean;
}

/** One tab of the enclosing TabList, drawn in the list's variant and size. */
export const Tab = forwardRef<HTMLButtonElement, TabProps>(({ className, selected, type, ...props }, ref) => {
  const { variant, size } = useContext(TabListContext);
  return (
    <button
      ref={ref}
      type={type ?? "button"}
      role="tab"
      aria-selected={selected}
      className={cn(tabVariants({ variant, size, selected }), className)}
      {...props}
    />
  );
});
Tab.displayName = "Tab";
