// Views that the first screen never shows are built into chunks of their own and fetched the first time they are
// wanted, so the start page loads and compiles only what it paints.
import { Suspense, lazy, useState, type ComponentType, type ReactNode } from "react";

export type LazyViewProps<P> = P & {
  /** Shown until the module is there; nothing by default. */
  fallback?: ReactNode;
};

/** A named export of a lazily fetched module, as a component. */
export function lazyView<P extends object, M>(load: () => Promise<M>, pick: (module: M) => ComponentType<P>): ComponentType<LazyViewProps<P>> {
  const Lazy = lazy(async () => ({ default: pick(await load()) })) as unknown as ComponentType<P>;
  function LazyView({ fallback = null, ...props }: LazyViewProps<P>) {
    return (
      <Suspense fallback={fallback}>
        <Lazy {...(props as P)} />
      </Suspense>
    );
  }
  return LazyView;
}

/**
 * Renders the children once `open` has been true, and from then on: a dialog's module is fetched on its first
 * opening, and the dialog stays mounted after it, so it can play its closing animation and keeps what it held, as a
 * dialog mounted from the start does.
 */
export function MountWhenOpened({ open, children }: { open: boolean; children: ReactNode }) {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  return opened || open ? children : null;
}
