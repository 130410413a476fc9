// Image compression before an upload, at the level the user chose in the settings (../imageCompression).
// A JPEG, PNG or WebP picture is scaled down to the level's largest side and encoded as JPEG; the JPEG
// is kept only when it is smaller than the picked file. A full-window overlay shows the progress meanwhile.
import i18n from "i18next";
import { imageCompressionSettings, type ImageCompressionSettings } from "../imageCompression";

const COMPRESSIBLE_TYPES = new Set(["image/jpeg", "image/jpg", "image/png", "image/webp"]);

/** The size an image of width × height is drawn at so that neither side exceeds `maxSide`. */
export function scaledSize(width: number, height: number, maxSide: number): { width: number; height: number } {
  if (width <= maxSide && height <= maxSide) return { width, height };
  if (width >= height) return { width: maxSide, height: Math.round((height / width) * maxSide) };
  return { width: Math.round((width / height) * maxSide), height: maxSide };
}

/** The overlay shown while a picture is compressed; `set` moves its bar, `remove` takes it away. */
function showOverlay(): { set(progress: number): void; remove(): void } {
  const overlay = document.createElement("div");
  overlay.className = "compress-overlay";
  // Styled here: the overlay belongs to the upload, whichever screen started it.
  Object.assign(overlay.style, {
    position: "fixed",
    inset: "0",
    zIndex: "2147483000",
    display: "flex",
    flexDirection: "column",
    alignItems: "center",
    justifyContent: "center",
    gap: "14px",
    background: "rgba(10, 9, 8, 0.6)",
    color: "#fff",
    font: "500 0.95rem system-ui, sans-serif",
  });
  overlay.setAttribute("role", "status");
  overlay.setAttribute("aria-live", "polite");
  const label = document.createElement("p");
  label.className = "compress-overlay-label";
  label.style.margin = "0";
  label.textContent = i18n.isInitialized ? i18n.t("files:compressing") : "Compressing image…";
  const bar = document.createElement("div");
  bar.className = "compress-overlay-bar";
  Object.assign(bar.style, {
    width: "260px",
    height: "6px",
    borderRadius: "3px",
    background: "rgba(255, 255, 255, 0.25)",
    overflow: "hidden",
  });
  bar.setAttribute("role", "progressbar");
  bar.setAttribute("aria-valuemin", "0");
  bar.setAttribute("aria-valuemax", "100");
  const fill = document.createElement("div");
  fill.className = "compress-overlay-fill";
  Object.assign(fill.style, { width: "0%", height: "100%", background: "#818cf8", transition: "width 0.15s" });
  bar.append(fill);
  overlay.append(label, bar);
  document.body.append(overlay);
  return {
    set(progress) {
      fill.style.width = `${progress}%`;
      bar.setAttribute("aria-valuenow", String(progress));
    },
    remove: () => overlay.remove(),
  };
}

function loadImage(file: Blob): Promise<HTMLImageElement> {
  const url = URL.createObjectURL(file);
  return new Promise<HTMLImageElement>((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("Failed to load image"));
    image.src = url;
  }).finally(() => URL.revokeObjectURL(url));
}

function toJpeg(canvas: HTMLCanvasElement, quality: number): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob(
      (blob) => (blob ? resolve(blob) : reject(new Error("Canvas.toBlob returned null"))),
      "image/jpeg",
      quality,
    ),
  );
}

function withoutExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

/**
 * The file to upload for `file`: unchanged without a stored level or for other types; otherwise the
 * scaled JPEG when it is smaller, named after the picked file with ".jpg".
 */
export async function compressImageForUpload(
  file: File,
  settings: ImageCompressionSettings | null = imageCompressionSettings(),
): Promise<File> {
  if (!settings || !COMPRESSIBLE_TYPES.has(file.type)) return file;
  const { quality, maxDimension: maxSide } = settings;
  const overlay = showOverlay();
  try {
    overlay.set(10);
    const image = await loadImage(file);
    overlay.set(40);
    const size = scaledSize(image.naturalWidth, image.naturalHeight, maxSide);
    const canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext("2d");
    if (!context) throw new Error("Canvas 2D context unavailable");
    context.drawImage(image, 0, 0, size.width, size.height);
    overlay.set(75);
    const jpeg = await toJpeg(canvas, quality);
    overlay.set(100);
    if (jpeg.size >= file.size) return file;
    return new File([jpeg], `${withoutExtension(file.name)}.jpg`, { type: jpeg.type || "image/jpeg" });
  } finally {
    overlay.remove();
  }
}
