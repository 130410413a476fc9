// The URL a view shows for a file URL of a page body: the local copy while offline (when the file cache
// holds one), the server URL online. Recomputed when the URL changes, at every change of connectivity
// and when the map of cached files is reloaded (the reload that a change of connectivity starts ends
// after the views have recomputed).
import { useEffect, useState } from "react";
import { onConnectivityChange } from "./connectivity";
import { onCachedFileMapChange, resolveOfflineFileUrl } from "./offlineFileUrls";

export function useOfflineFileUrl(url: string): string {
  const [resolved, setResolved] = useState(() => resolveOfflineFileUrl(url));
  useEffect(() => {
    const update = () => setResolved(resolveOfflineFileUrl(url));
    update();
    const offConnectivity = onConnectivityChange(update);
    const offMap = onCachedFileMapChange(update);
    return () => {
      offConnectivity();
      offMap();
    };
  }, [url]);
  return resolved;
}
