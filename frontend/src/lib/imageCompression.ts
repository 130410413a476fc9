// The image compression level the user chose in the settings, kept in local storage under
// "tm_image_compression". The file upload flow reads it (readImageCompression) before it uploads an
// image; other files are never changed. Stored values and what they mean:
//   "none"    images are uploaded as they are (also the reading of a missing or unknown value)
//   "low"     re-encoded at quality 0.9, longest side at most 4096 px
//   "medium"  re-encoded at quality 0.8, longest side at most 2560 px
//   "high"    re-encoded at quality 0.65, longest side at most 1600 px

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
  low: { quality: 0.9, maxDimension: 4096 },
  medium: { quality: 0.8, maxDimension: 2560 },
  high: { quality: 0.65, maxDimension: 1600 },
};

export function readImageCompression(): ImageCompressionLevel {
  try {
    const value = localStorage.getItem(IMAGE_COMPRESSION_KEY);
    return (IMAGE_COMPRESSION_LEVELS as readonly string[]).includes(value ?? "") ? (value as ImageCompressionLevel) : "none";
  } catch {
    return "none";
  }
}

export function writeImageCompression(level: ImageCompressionLevel): void {
  try {
    localStorage.setItem(IMAGE_COMPRESSION_KEY, level);
  } catch (error) {
    console.warn("[settings] could not store the image compression level:", error);
  }
}

/** The encoder settings of the stored level, or null when images are uploaded as they are. */
export function imageCompressionSettings(): ImageCompressionSettings | null {
  const level = readImageCompression();
  return level === "none" ? null : IMAGE_COMPRESSION[level];
}
