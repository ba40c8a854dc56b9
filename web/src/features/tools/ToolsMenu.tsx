// PLACEHOLDER for the smart-actions issue: the header's Tools menu and its three
// dialogs (extract audio, make GIF, change speed). The header mounts <ToolsMenu />
// first in its right group; replace this file's contents and keep the export.
import { Wand2 } from "lucide-react";
import { Button } from "../../components/ui/button";

export function ToolsMenu() {
  return (
    <Button variant="ghost" size="icon" aria-label="Tools" title="Tools — smart actions" disabled>
      <Wand2 className="h-4 w-4" aria-hidden="true" />
    </Button>
  );
}
