import { create } from "zustand";

export type ToastVariant = "success" | "error" | "info";

export interface ToastInput {
  variant: ToastVariant;
  title: string;
  description?: string;
  /** The whole text behind a "Details" disclosure: a failure's full message when the description is its summary. */
  details?: string;
  actionLabel?: string;
  onAction?: () => unknown;
  secondaryActionLabel?: string;
  onSecondaryAction?: () => unknown;
  /** Absent: 8000 ms. Null or 0: the toast stays until dismissed. */
  durationMs?: number | null;
}

export interface Toast extends ToastInput {
  id: string;
}

interface ToastState {
  toasts: Toast[];
  push(toast: ToastInput): string;
  dismiss(id: string): void;
  clear(): void;
}

function newToastId(): string {
  let suffix = "";
  while (suffix.length < 5) suffix += Math.floor(Math.random() * 36).toString(36);
  return `t_${Date.now()}_${suffix}`;
}

export const useToastStore = create<ToastState>()((set) => ({
  toasts: [],
  push(toast) {
    const id = newToastId();
    set((state) => ({ toasts: [...state.toasts, { ...toast, id }] }));
    return id;
  },
  dismiss(id) {
    set((state) => ({ toasts: state.toasts.filter((t) => t.id !== id) }));
  },
  clear() {
    set({ toasts: [] });
  },
}));

export function showToast(toast: ToastInput): string {
  return useToastStore.getState().push(toast);
}
