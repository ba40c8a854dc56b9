import { Send, SlidersHorizontal } from "lucide-react";
import type { EditorMode } from "../../stores/sendToStore";
import { cn } from "../../lib/utils";

const tabs: readonly { mode: EditorMode; label: string; icon: typeof Send }[] = [
  { mode: "send-to", label: "Send to...", icon: Send },
  { mode: "manual", label: "Manual", icon: SlidersHorizontal },
];

export function ModeTabs({ mode, onChange }: { mode: EditorMode; onChange(mode: EditorMode): void }) {
  return (
    <div role="tablist" aria-label="Configuration mode" className="inline-flex rounded-lg border bg-muted/50 p-1">
      {tabs.map(({ mode: m, label, icon: Icon }) => (
        <ModeTab key={m} selected={m === mode} label={label} icon={Icon} onClick={() => onChange(m)} testId={`mode-${m}`} />
      ))}
    </div>
  );
}

function ModeTab({ selected, label, icon: Icon, onClick, testId }: { selected: boolean; label: string; icon: typeof Send; onClick(): void; testId: string }) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={selected}
      data-testid={testId}
      onClick={onClick}
      className={cn(
        "inline-flex items-center gap-1.5 rounded-md px-3 py-1.5 text-sm font-medium transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring",
        selected ? "bg-background text-foreground shadow-sm" : "text-muted-foreground hover:text-foreground",
      )}
    >
      <Icon className="h-3.5 w-3.5" aria-hidden="true" />
      {label}
    </button>
  );
}
