// The image compression level the user chose in the settings, kept in local storage under
// "tm_image_compression" (one of the three level names; no entry while compression is off). The file
// upload flow reads it before it uploads a JPEG, PNG or WebP picture; other files are never changed.
// The levels name the quality that is kept:
//   "high"    re-encoded as JPEG at quality 0.9, longest side at most 2400 px
//   "medium"  quality 0.75, longest side at most 1600 px
//   "low"     quality 0.55, longest side at most 1200 px
// "none" is how the settings show "off"; a missing or unknown value reads as "none".

export const IMAGE_COMPRESSION_KEY = "tm_image_compression";

export const IMAGE_COMPRESSION_LEVELS = ["none", "low", "medium", "high"] as const;
export type ImageCompressionLevel = (typeof IMAGE_COMPRESSION_LEVELS)[number];

export interface ImageCompressionSettings {
  /** Encoder quality between 0 and 1. */
  quality: number;
  /** The longest side of the uploaded image in pixels; larger images are scaled down. */
  maxDimension: number;
}

export const IMAGE_COMPRESSION: Record<Exclude<ImageCompressionLevel, "none">, ImageCompressionSettings> = {
  high: { quality: 0.9, maxDimension: 2400 },
  medium: { quality: 0.75, maxDimension: 1600 },
  low: { quality: 0.55, maxDimension: 1200 },
};

export function readImageCompression(): ImageCompressionLevel {
  try {
    const value = localStorage.getItem(IMAGE_COMPRESSION_KEY);
    return (IMAGE_COMPRESSION_LEVELS as readonly string[]).includes(value ?? "")
      ? (value as ImageCompressionLevel)
      : "none";
  } catch {
    return "none";
  }
}

export function writeImageCompression(level: ImageCompressionLevel): void {
  try {
    if (level === "none") localStorage.removeItem(IMAGE_COMPRESSION_KEY);
    else localStorage.setItem(IMAGE_COMPRESSION_KEY, level);
  } catch (error) {
    console.warn("[settings] could not store the image compression level:", error);
  }
}

/** The encoder settings of the stored level, or null when images are uploaded as they are. */
export function imageCompressionSettings(): ImageCompressionSettings | null {
  const level = readImageCompression();
  return level === "none" ? null : IMAGE_COMPRESSION[level];
}
