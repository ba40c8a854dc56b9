import { Send, SlidersHorizontal } from "lucide-react";
import { Tab, TabList } from "../../components/ui/tabs";
import type { EditorMode } from "../../stores/sendToStore";

const tabs: readonly { mode: EditorMode; label: string; icon: typeof Send }[] = [
  { mode: "send-to", label: "Send to...", icon: Send },
  { mode: "manual", label: "Manual", icon: SlidersHorizontal },
];

export function ModeTabs({ mode, onChange }: { mode: EditorMode; onChange(mode: EditorMode): void }) {
  return (
    <TabList aria-label="Configuration mode">
      {tabs.map(({ mode: m, label, icon: Icon }) => (
        <Tab key={m} selected={m === mode} data-testid={`mode-${m}`} onClick={() => onChange(m)}>
          <Icon className="h-3.5 w-3.5" aria-hidden="true" />
          {label}
        </Tab>
      ))}
    </TabList>
  );
}
