// The workspace server's API client: the transport (tokens, requests, retries; transport.ts) with the
// operations of every area of the server (one module each beside this one) on one object. The desktop
// build composes the same modules with its local cache (lib/desktop/DesktopApiClient.ts).
import { accountOperations } from "./account";
import { adminOperations } from "./admin";
import { aiOperations } from "./ai";
import { authOperations, type SignInHooks } from "./auth";
import { commentOperations } from "./comments";
import { databaseOperations } from "./databases";
import { favoriteOperations } from "./favorites";
import { fileOperations } from "./files";
import { pageOperations } from "./pages";
import { sharingOperations } from "./sharing";
import { Transport, type ApiClientOptions } from "./transport";
import { versionOperations } from "./versions";
import { workspaceOperations } from "./workspaces";

export type * from "./types";
export * from "./transport";
export type { OAuthConfig, PromoApplied, SignInAnswer, SignInHooks } from "./auth";
export type { RowQueryOptions } from "./databases";
export type { StreamCallbacks } from "./ai";

/** Every operation of the server, each sent through `t`. */
export function serverOperations(t: Transport, hooks: SignInHooks = {}) {
  return {
    ...authOperations(t, hooks),
    ...accountOperations(t),
    ...workspaceOperations(t),
    ...pageOperations(t),
    ...versionOperations(t),
    ...favoriteOperations(t),
    ...commentOperations(t),
    ...sharingOperations(t),
    ...fileOperations(t),
    ...databaseOperations(t),
    ...aiOperations(t),
    ...adminOperations(t),
  };
}

export type ServerOperations = ReturnType<typeof serverOperations>;

/** The transport with every server operation as its own member. */
export type ApiClient = Transport & ServerOperations;

class ComposedClient extends Transport {
  constructor(options: ApiClientOptions = {}) {
    super(options);
    Object.assign(this, serverOperations(this));
  }
}

/** Creates an `ApiClient`: `new ApiClient({ baseUrl })`. */
export const ApiClient = ComposedClient as unknown as new (options?: ApiClientOptions) => ApiClient;
