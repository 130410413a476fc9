// The shell: the title bar on top, the application below it.
import { useEffect, useState } from "react";
import { DesktopTitleBar } from "./components/DesktopTitleBar";
import { invoke } from "./native/core";

interface UpdatePhase {
  phase: string;
}

export function App() {
  const [phase, setPhase] = useState<string | null>(null);

  useEffect(() => {
    let disposed = false;
    invoke<UpdatePhase>("update_status")
      .then((answer) => {
        if (!disposed) setPhase(answer.phase);
      })
      .catch((error) => console.warn("[App] update_status failed:", error));
    return () => {
      disposed = true;
    };
  }, []);

  return (
    <div className="app-shell">
      <DesktopTitleBar />
      <main className="app-main">
        <img className="app-logo" src="/logo-small.png" alt="" width={69} height={64} />
        <h1>Tamri</h1>
        <p className="app-version">Version {__APP_VERSION__}</p>
        {phase === "upToDate" && <p className="app-status">Up to date</p>}
      </main>
    </div>
  );
}
