/** Where the shell serves the third-party notice the build wrote beside the page. */
export const THIRD_PARTY_NOTICE_PATH = "/THIRD-PARTY-NOTICES.txt";

/** The notice's text; rejects when the page runs without it (outside the desktop shell). */
export async function readThirdPartyNotice(): Promise<string> {
  const response = await fetch(THIRD_PARTY_NOTICE_PATH);
  if (!response.ok) throw new Error(`the notice could not be read (${response.status})`);
  return response.text();
}
