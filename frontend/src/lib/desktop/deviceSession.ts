// What the device keeps across sign-ins and sign-outs: the local cache, the sync queue and the page text
// this device has not sent belong to the user they were written for.
import type { ServerOperations, SignInAnswer, Transport } from "../api/client";
import { LOG, cacheInBackground, getCachedUserId, invokeLocal } from "./localCache";
import { dropUnsentPagesOf, forgetUnsentPagesOf, loadUnsentPages, unsentOwnerId, unsentPageCount } from "./localStores";
import { commands } from "../../native/commands";

export interface DeviceSessionDeps {
  transport: Transport;
  /** The server's own sign-out. */
  serverLogout: ServerOperations["logout"];
  /** Starts a replay pass (none when one runs). */
  runReplay(): Promise<void>;
}

export function createDeviceSession({ transport, serverLogout, runReplay }: DeviceSessionDeps) {
  const session = {
    /**
     * The changes made on this device that the server has not received: pending entries of the sync queue,
     * those that failed or conflicted, and the pages whose text the collaboration service has not received.
     * Signing out or clearing local data loses them.
     */
    async unsentChangeCount(): Promise<number> {
      const pending = await invokeLocal(commands.getSyncQueueCount);
      const stuck = await invokeLocal(commands.getFailedSyncEntries);
      await loadUnsentPages();
      return (Number(pending) || 0) + (Array.isArray(stuck) ? stuck.length : 0) + unsentPageCount();
    },

    /**
     * Empties the local cache (every cached record and the sync queue; stored files stay on disk), then
     * has the native side count the emptied queue again so the sync status shows it at once.
     */
    async clearLocalData(): Promise<void> {
      await invokeLocal(commands.clearLocalCache);
      invokeLocal(commands.reportReplayOutcome, { outcome: { synced: 0, failed: 0, conflicts: 0 } }).catch((error) =>
        console.warn(`${LOG} report_replay_outcome after clearing local data failed:`, error),
      );
    },

    /**
     * The user signed out knowing that unsent changes go with the session: like the queue, which goes with
     * the cache, the user's unsent page text is no longer offered for delivery (the stores themselves stay).
     */
    forgetUnsentPageText(): void {
      const userId = unsentOwnerId();
      if (userId) forgetUnsentPagesOf(userId);
    },

    /** Signs out at the server and empties the local cache. */
    async logout(): Promise<void> {
      await serverLogout();
      invokeLocal(commands.clearLocalCache).catch((error) =>
        console.warn(`${LOG} failed to clear local cache on logout:`, error),
      );
    },
  };

  /**
   * A sign-in decides what this device keeps. The device's data (cache, queue, pending uploads) belongs
   * to the user it was cached for: signing in again as that user, after the server ended the session,
   * keeps it all and sends the waiting changes at once; signing in as someone else first empties it,
   * so nobody sees or sends another person's work. A device with no cached user has nothing to decide.
   */
  async function afterSignIn(answer: SignInAnswer): Promise<void> {
    const userId = typeof answer?.user?.id === "string" ? answer.user.id : "";
    const deviceUserId = await getCachedUserId();
    if (deviceUserId === "" || userId === "") return;
    if (deviceUserId !== userId) {
      console.info(`${LOG} another user signed in: clearing this device's local data`);
      try {
        await session.clearLocalData();
      } catch (error) {
        // The sign-in must not go on over someone else's data.
        transport.clearTokens();
        throw error;
      }
      // The page text the previous user had not sent goes too, with its stores and offline copies: the
      // new user would otherwise send it as theirs on opening the page.
      await dropUnsentPagesOf(deviceUserId);
      return;
    }
    if (answer.user) cacheInBackground(commands.cacheUser, { user: answer.user });
    setTimeout(() => {
      runReplay().catch((error) => console.error(`${LOG} sync replay failed:`, error));
    }, 0);
  }

  return { session, afterSignIn };
}
