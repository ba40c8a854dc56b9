export { invoke, listen, isInsideShell, type EventCallback, type ShellEvent, type UnlistenFn } from "./ipc";
export { convertFileSrc } from "./assets";
export { open, type DialogFilter, type OpenDialogOptions } from "./dialog";
export { onDragDropEvent, type DragDropEvent } from "./dragDrop";
export { readThirdPartyNotice } from "./notice";
