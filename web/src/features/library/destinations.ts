// The destinations the library can send to, taken from the send-to catalogue.
import { destinationOutputPath, destinations, presetForDestination } from "../sendto/destinations";
import type { DestinationPlan } from "./bulkActions";

export interface LibraryDestination extends DestinationPlan {
  id: string;
  name: string;
  /** The short information line under the name. */
  info: string;
  /** A CSS colour for the destination's dot. */
  accent: string;
}

export const libraryDestinations: readonly LibraryDestination[] = destinations.map((d) => ({
  id: d.id,
  name: d.name,
  info: d.shortInfo,
  accent: d.accent,
  presetFor: (video) => presetForDestination(video, d, "letterbox"),
  outputPathFor: (video, folder) => destinationOutputPath(video, d, folder),
}));

export function libraryDestinationById(id: string): LibraryDestination | undefined {
  return libraryDestinations.find((d) => d.id === id);
}
