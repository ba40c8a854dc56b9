// PLACEHOLDER for the editor issue: the handler behind the queue's "Convert All"
// (create and approve one job per configured video). The frame passes it to the
// queue sidebar; replace the body and keep the export.
export async function convertAll(): Promise<void> {
  // Until per-video configurations exist there is nothing to convert.
}
