// What the window shows while a large file is being uploaded: a small card in the corner with the file's
// name and size and a moving bar, until the upload ends (also on failure). It does not hold the page:
// the user goes on working meanwhile. The request layer cannot tell how much of the body has been sent,
// so the bar shows that the upload runs, not how far it is.
import i18n from "i18next";
import { formatBytes } from "../../i18n/format";

/** Uploads of at least this many bytes show the card; smaller ones end before it would be read. */
export const UPLOAD_PROGRESS_MIN_BYTES = 1_048_576;

function container(): HTMLElement {
  let stack = document.getElementById("upload-progress-stack");
  if (!stack) {
    stack = document.createElement("div");
    stack.id = "upload-progress-stack";
    // Styled here: the card belongs to the upload, whichever screen started it.
    Object.assign(stack.style, {
      position: "fixed",
      right: "16px",
      bottom: "16px",
      zIndex: "2147482000",
      display: "flex",
      flexDirection: "column",
      gap: "8px",
      pointerEvents: "none",
    });
    document.body.append(stack);
  }
  return stack;
}

/** Shows the card for one upload of `name` (`bytes` long); `remove` takes it away. */
export function showUploadProgress(name: string, bytes: number): { remove(): void } {
  if (typeof document === "undefined" || bytes < UPLOAD_PROGRESS_MIN_BYTES) return { remove: () => {} };
  const text = i18n.isInitialized
    ? i18n.t("files:uploading", { name, size: formatBytes(bytes) })
    : `Uploading ${name} (${formatBytes(bytes, "en")})…`;
  const card = document.createElement("div");
  card.className = "upload-progress";
  card.setAttribute("role", "status");
  card.setAttribute("aria-live", "polite");
  Object.assign(card.style, {
    width: "280px",
    padding: "10px 12px",
    borderRadius: "10px",
    background: "#1f1d1a",
    color: "#f4f2ef",
    boxShadow: "0 4px 16px rgba(0, 0, 0, 0.25)",
    font: "500 0.8rem system-ui, sans-serif",
  });
  const label = document.createElement("p");
  label.textContent = text;
  Object.assign(label.style, { margin: "0 0 8px", overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" });
  const bar = document.createElement("div");
  bar.setAttribute("role", "progressbar");
  bar.setAttribute("aria-label", text);
  Object.assign(bar.style, {
    position: "relative",
    height: "4px",
    borderRadius: "2px",
    background: "rgba(255, 255, 255, 0.2)",
    overflow: "hidden",
  });
  const fill = document.createElement("div");
  Object.assign(fill.style, {
    position: "absolute",
    top: "0",
    bottom: "0",
    width: "35%",
    borderRadius: "2px",
    background: "#818cf8",
  });
  bar.append(fill);
  card.append(label, bar);
  container().append(card);
  const motion =
    typeof fill.animate === "function"
      ? fill.animate([{ left: "-35%" }, { left: "100%" }], {
          duration: 1200,
          iterations: Infinity,
          easing: "ease-in-out",
        })
      : null;
  return {
    remove() {
      motion?.cancel();
      card.remove();
      const stack = document.getElementById("upload-progress-stack");
      if (stack && stack.childElementCount === 0) stack.remove();
    },
  };
}
