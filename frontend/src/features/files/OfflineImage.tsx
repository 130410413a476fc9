// An image of a page body. Offline it shows the file cache's copy (tamri-local), online the server's file.
// The server hands a file's bytes only to signed-in requests, which an <img> cannot make, so images on the
// API's origin are fetched through the API client and shown from memory. A file that cannot be loaded
// shows "Image not found".
import { useEffect, useState, type ImgHTMLAttributes } from "react";
import { useTranslation } from "react-i18next";
import { ImageOff } from "lucide-react";
import { apiClient } from "../../apiClient";
import { useOfflineFileUrl } from "../../lib/desktop/useOfflineFileUrl";
import { isApiFileUrl } from "./fileNodes";
import "./offlineImage.css";

/** The URL to put into an <img> for `url`: API files as in-memory copies, anything else as it is. */
function useDisplayUrl(url: string): { url: string | null; failed: boolean } {
  const needsToken = isApiFileUrl(url, apiClient.baseUrl);
  const [state, setState] = useState<{ url: string | null; failed: boolean }>({
    url: needsToken ? null : url,
    failed: false,
  });
  useEffect(() => {
    if (!needsToken) {
      setState({ url, failed: false });
      return;
    }
    setState({ url: null, failed: false });
    const controller = new AbortController();
    let objectUrl: string | null = null;
    apiClient
      .downloadFile(url, controller.signal)
      .then((file) => {
        objectUrl = URL.createObjectURL(new Blob([file.bytes as BlobPart], { type: file.contentType }));
        setState({ url: objectUrl, failed: false });
      })
      .catch((error: unknown) => {
        if (controller.signal.aborted) return;
        console.warn("[OfflineImage] could not load", url, error);
        setState({ url: null, failed: true });
      });
    return () => {
      controller.abort();
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
  }, [url, needsToken]);
  return state;
}

export interface OfflineImageProps extends Omit<ImgHTMLAttributes<HTMLImageElement>, "src"> {
  src: string;
}

export function OfflineImage({ src, alt, className, ...rest }: OfflineImageProps) {
  const { t } = useTranslation("files");
  const resolved = useOfflineFileUrl(src);
  const display = useDisplayUrl(resolved);
  const [broken, setBroken] = useState(false);
  useEffect(() => setBroken(false), [display.url]);
  if (!src || broken || display.failed)
    return (
      <span className={`image-not-found ${className ?? ""}`} role="img" aria-label={t("imageNotFound")}>
        <ImageOff size={18} aria-hidden="true" />
        <span>{t("imageNotFound")}</span>
      </span>
    );
  if (display.url === null) return <span className={`image-loading ${className ?? ""}`} aria-busy="true" />;
  return <img {...rest} className={className} src={display.url} alt={alt ?? ""} onError={() => setBroken(true)} />;
}
