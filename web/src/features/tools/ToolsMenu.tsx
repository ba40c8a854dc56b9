// The header's Tools menu. Only its button is part of the start screen: the menu and its dialogs are fetched on the
// first click, and the menu opens as soon as it is there.
import { useState } from "react";
import { lazyView } from "../../lib/lazyView";
import { ToolsButton } from "./ToolsButton";

const ToolsDropdown = lazyView(
  () => import("./ToolsDropdown"),
  (m) => m.ToolsDropdown,
);

export function ToolsMenu() {
  const [wanted, setWanted] = useState(false);
  if (!wanted) return <ToolsButton onClick={() => setWanted(true)} />;
  return <ToolsDropdown defaultOpen fallback={<ToolsButton />} />;
}
