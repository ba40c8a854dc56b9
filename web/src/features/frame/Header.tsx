import { CircleHelp, Clock, Film, FolderOpen, LayoutGrid, Moon, Settings, Sun } from "lucide-react";
import { Button } from "../../components/ui/button";
import { Tab, TabList } from "../../components/ui/tabs";
import { APP_VERSION, PRODUCT_NAME } from "../../lib/appInfo";
import { useJobsStore } from "../../stores/jobsStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { useWorkspaceStore, type Workspace } from "../../stores/workspaceStore";
import { ToolsMenu } from "../tools/ToolsMenu";
import { activeCount, runningLabel, toggledTheme } from "./frameRules";
import { shortcutLabel } from "./shortcutLabel";

function AppMark() {
  const running = useJobsStore((s) => activeCount(s.tally));
  return (
    <div className="relative">
      <Film className="h-5 w-5 text-primary" aria-hidden="true" />
      {running > 0 && (
        <span
          data-testid="running-dot"
          role="img"
          aria-label={runningLabel(running)}
          title={runningLabel(running)}
          className="absolute -bottom-0.5 -right-0.5 h-2 w-2 animate-pulse rounded-full bg-primary ring-2 ring-card"
        />
      )}
    </div>
  );
}

const tabs: { id: Workspace; label: string; Icon: typeof LayoutGrid }[] = [
  { id: "queue", label: "Queue", Icon: LayoutGrid },
  { id: "library", label: "Library", Icon: FolderOpen },
];

function WorkspaceSwitch() {
  const workspace = useWorkspaceStore((s) => s.workspace);
  const setWorkspace = useWorkspaceStore((s) => s.setWorkspace);
  return (
    <TabList variant="primary" size="sm" aria-label="Workspace">
      {tabs.map(({ id, label, Icon }) => (
        <Tab key={id} selected={workspace === id} data-testid={`workspace-${id}`} onClick={() => setWorkspace(id)}>
          <Icon className="h-3.5 w-3.5" aria-hidden="true" />
          {label}
        </Tab>
      ))}
    </TabList>
  );
}

function ThemeToggle() {
  const theme = useSettingsStore((s) => s.settings.theme);
  const update = useSettingsStore((s) => s.update);
  return (
    <Button
      variant="ghost"
      size="icon"
      aria-label="Toggle theme"
      title="Toggle theme"
      onClick={() => void update({ theme: toggledTheme(theme) }).catch(() => undefined)}
    >
      {theme === "dark" ? <Sun className="h-4 w-4" aria-hidden="true" /> : <Moon className="h-4 w-4" aria-hidden="true" />}
    </Button>
  );
}

export interface HeaderProps {
  onOpenHistory(): void;
  onOpenAbout(): void;
  onOpenSettings(): void;
}

export function Header({ onOpenHistory, onOpenAbout, onOpenSettings }: HeaderProps) {
  return (
    <header className="relative z-10 flex h-14 shrink-0 items-center justify-between border-b bg-card/80 px-5 backdrop-blur">
      <div className="flex items-center gap-3">
        <AppMark />
        <div className="flex items-baseline gap-2">
          <h1 className="text-sm font-semibold">{PRODUCT_NAME}</h1>
          <span className="text-[10px] uppercase text-muted-foreground">v{APP_VERSION}</span>
        </div>
        <div className="ml-3">
          <WorkspaceSwitch />
        </div>
      </div>
      <div className="flex items-center gap-1">
        <ToolsMenu />
        <Button variant="ghost" size="icon" aria-label="Job history" title={`Job history (${shortcutLabel("Y")})`} onClick={onOpenHistory}>
          <Clock className="h-4 w-4" aria-hidden="true" />
        </Button>
        <Button variant="ghost" size="icon" aria-label="About" title={`About Reelmint (${shortcutLabel("/")})`} onClick={onOpenAbout}>
          <CircleHelp className="h-4 w-4" aria-hidden="true" />
        </Button>
        <ThemeToggle />
        <Button variant="ghost" size="icon" aria-label="Settings" title={`Settings (${shortcutLabel(",")})`} onClick={onOpenSettings}>
          <Settings className="h-4 w-4" aria-hidden="true" />
        </Button>
      </div>
    </header>
  );
}
