import { invoke } from "./ipc";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

/** Opens the system file dialog. Resolves to null when the user cancels. */
export async function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export async function open(options?: OpenDialogOptions & { multiple?: false }): Promise<string | null>;
export async function open(options?: OpenDialogOptions): Promise<string | string[] | null>;
export async function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  const args: Record<string, unknown> = {
    multiple: options.multiple === true,
    directory: options.directory === true,
  };
  if (options.title !== undefined) args.title = options.title;
  if (options.filters !== undefined) args.filters = options.filters;
  return invoke<string | string[] | null>("shell|dialog_open", args);
}
