// The destinations the library can send to, taken from the send-to catalogue. The catalogue is built beside
// the send-to panel; until it is there this list is empty and the picker says so.
import type { DestinationPlan } from "./bulkActions";

export interface LibraryDestination extends DestinationPlan {
  id: string;
  name: string;
  /** The short information line under the name. */
  info: string;
  /** A CSS colour for the destination's dot. */
  accent: string;
}

export const libraryDestinations: readonly LibraryDestination[] = [];

export function libraryDestinationById(id: string): LibraryDestination | undefined {
  return libraryDestinations.find((d) => d.id === id);
}
