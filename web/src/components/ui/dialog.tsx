import {
  forwardRef,
  useLayoutEffect,
  useRef,
  type ComponentPropsWithoutRef,
  type ElementRef,
  type HTMLAttributes,
  type MutableRefObject,
  type RefObject,
} from "react";
import * as DialogPrimitive from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { cn } from "../../lib/utils";

// Each dialog sets its own size and layering through className on the content and overlay.
export const Dialog = DialogPrimitive.Root;
export const DialogTrigger = DialogPrimitive.Trigger;
export const DialogPortal = DialogPrimitive.Portal;
export const DialogClose = DialogPrimitive.Close;

// The shade behind an open dialog. Not the library's overlay: that one locks scrolling by adding a style sheet that
// sets a property on the root element, which restyles the whole page as each dialog opens and again as it closes
// (some 20 ms in a software-drawn window). The page never scrolls as a whole, so the lock held nothing; focus, outside
// clicks and Escape stay with the dialog's content. The portal mounts the shade only while the dialog is open, and
// the content turns off pointer events outside it, so the shade turns them back on to take the closing click.
export const DialogOverlay = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(({ className, style, ...props }, ref) => (
  <div ref={ref} className={cn("fixed inset-0 z-50 bg-black/40", className)} style={{ pointerEvents: "auto", ...style }} {...props} />
));
DialogOverlay.displayName = "DialogOverlay";

type ContentProps = ComponentPropsWithoutRef<typeof DialogPrimitive.Content> & {
  overlayClassName?: string;
  /** The accessible label of the close control in the corner; none when null. */
  closeLabel?: string | null;
  /** The control that takes the focus as the dialog opens, in place of the first one in it. */
  initialFocus?: RefObject<HTMLElement | null>;
};

// The last element that had the focus, or the button of the menu it was in: a menu item that opens a dialog leaves
// with its menu (the focus then falls to the page's body before the dialog mounts), and the menu's button stands
// for it.
let lastFocused: HTMLElement | null = null;
function standIn(element: HTMLElement): HTMLElement {
  const labelledBy = element.closest('[role="menu"]')?.getAttribute("aria-labelledby");
  return (labelledBy ? document.getElementById(labelledBy) : null) ?? element;
}
document.addEventListener(
  "focusin",
  (event) => {
    if (event.target instanceof HTMLElement) lastFocused = standIn(event.target);
  },
  true,
);

// Notes what opened the dialog as it mounts, before anything in it (a field with autoFocus, the first control) takes
// the focus.
function OpenerNote({ into }: { into: MutableRefObject<HTMLElement | null> }) {
  useLayoutEffect(() => {
    const active = document.activeElement;
    into.current = active instanceof HTMLElement && active !== document.body ? standIn(active) : lastFocused;
  }, [into]);
  return null;
}

// The focus goes back to what opened the dialog when it closes. The library gives it back only to a trigger of its
// own, and these dialogs open from header buttons, menu items, shortcuts and other dialogs: the focus fell to the
// page's body, and the next Tab started over from the top of the page.
export const DialogContent = forwardRef<ElementRef<typeof DialogPrimitive.Content>, ContentProps>(
  ({ className, overlayClassName, closeLabel = "Close", initialFocus, onOpenAutoFocus, onCloseAutoFocus, children, ...props }, ref) => {
    const opener = useRef<HTMLElement | null>(null);
    return (
      <DialogPortal>
        <DialogOverlay className={overlayClassName} />
        <DialogPrimitive.Content
          ref={ref}
          className={cn(
            // Never taller than the window: a dialog whose body does not scroll of its own scrolls as a whole, so its
            // buttons can always be reached. Never sideways: a body drawn into the padding, to keep its focus rings
            // clear of its own scrolling edge, would otherwise make the dialog scroll by those few pixels.
            "fixed left-1/2 top-1/2 z-50 grid max-h-[calc(100vh-2rem)] w-full max-w-lg -translate-x-1/2 -translate-y-1/2 gap-4 overflow-y-auto overflow-x-hidden rounded-lg border bg-card p-6 text-card-foreground shadow-lg",
            className,
          )}
          onOpenAutoFocus={(event) => {
            onOpenAutoFocus?.(event);
            const target = initialFocus?.current;
            if (event.defaultPrevented || !target) return;
            event.preventDefault();
            target.focus();
          }}
          onCloseAutoFocus={(event) => {
            onCloseAutoFocus?.(event);
            if (event.defaultPrevented) return;
            event.preventDefault();
            if (opener.current?.isConnected) opener.current.focus({ preventScroll: true });
            opener.current = null;
          }}
          {...props}
        >
          <OpenerNote into={opener} />
          {children}
          {closeLabel !== null && (
            <DialogPrimitive.Close
              aria-label={closeLabel}
              title={closeLabel}
              className="absolute right-4 top-4 rounded-sm opacity-70 transition-opacity hover:opacity-100 focus:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            >
              <X className="h-4 w-4" aria-hidden="true" />
            </DialogPrimitive.Close>
          )}
        </DialogPrimitive.Content>
      </DialogPortal>
    );
  },
);
DialogContent.displayName = "DialogContent";

export function DialogHeader({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn("flex flex-col gap-1.5 text-left", className)} {...props} />;
}

export function DialogFooter({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn("flex flex-row justify-end gap-2", className)} {...props} />;
}

export const DialogTitle = forwardRef<ElementRef<typeof DialogPrimitive.Title>, ComponentPropsWithoutRef<typeof DialogPrimitive.Title>>(
  ({ className, ...props }, ref) => <DialogPrimitive.Title ref={ref} className={cn("text-lg font-semibold leading-none", className)} {...props} />,
);
DialogTitle.displayName = "DialogTitle";

export const DialogDescription = forwardRef<
  ElementRef<typeof DialogPrimitive.Description>,
  ComponentPropsWithoutRef<typeof DialogPrimitive.Description>
>(({ className, ...props }, ref) => <DialogPrimitive.Description ref={ref} className={cn("text-sm text-muted-foreground", className)} {...props} />);
DialogDescription.displayName = "DialogDescription";
