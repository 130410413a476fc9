// Shown to a signed-in user whose server cannot be reached at start; retries every 5 s.
import { useEffect, useState } from "react";

export const RECONNECT_RETRY_MS = 5_000;

export function ReconnectingScreen({ onRetry }: { onRetry: () => void }) {
  const [dots, setDots] = useState(0);
  useEffect(() => {
    const dotTimer = setInterval(() => setDots((d) => (d + 1) % 4), 400);
    const retryTimer = setInterval(onRetry, RECONNECT_RETRY_MS);
    return () => {
      clearInterval(dotTimer);
      clearInterval(retryTimer);
    };
  }, [onRetry]);
  return (
    <div className="reconnecting-screen">
      <img className="pulse" src="/logo-small.png" alt="Tamri" width={56} height={52} />
      <h1>
        Reconnecting<span className="dots">{".".repeat(dots)}</span>
      </h1>
      <p>Can't reach Tamri right now. You're still signed in — this usually clears up in a few seconds.</p>
      <button type="button" className="button" onClick={onRetry}>
        Try again
      </button>
    </div>
  );
}
