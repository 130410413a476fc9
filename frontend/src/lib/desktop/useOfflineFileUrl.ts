// The URL a view shows for a file URL of a page body: the local copy while offline (when the file cache
// holds one), the server URL online. Recomputed when the URL changes and at every change of connectivity;
// not when the map of cached files is reloaded.
import { useEffect, useState } from "react";
import { onConnectivityChange } from "./connectivity";
import { resolveOfflineFileUrl } from "./offlineFileUrls";

export function useOfflineFileUrl(url: string): string {
  const [resolved, setResolved] = useState(() => resolveOfflineFileUrl(url));
  useEffect(() => {
    setResolved(resolveOfflineFileUrl(url));
    return onConnectivityChange(() => setResolved(resolveOfflineFileUrl(url)));
  }, [url]);
  return resolved;
}
