import { forwardRef, type ComponentPropsWithoutRef } from "react";
import { Wand2 } from "lucide-react";
import { Button } from "../../components/ui/button";

/** The header's Tools button, the same before and after its menu is fetched (the menu's trigger passes its props in). */
export const ToolsButton = forwardRef<HTMLButtonElement, ComponentPropsWithoutRef<typeof Button>>((props, ref) => (
  <Button ref={ref} variant="ghost" size="icon" aria-label="Tools" title="Tools — smart actions" data-testid="tools-menu" {...props}>
    <Wand2 className="h-4 w-4" aria-hidden="true" />
  </Button>
));
ToolsButton.displayName = "ToolsButton";
