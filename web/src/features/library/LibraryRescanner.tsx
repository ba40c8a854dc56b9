// PLACEHOLDER for the library issue: the invisible component that rescans the
// library folder when needed. The frame mounts it under the banner in both
// workspaces; replace this file's contents and keep the export.
export function LibraryRescanner() {
  return null;
}
