// The page editor's decisions, free of the editor and the network: whether an open page is ready (and
// how), whether a document is empty, whether two documents differ block by block, the cursor colour of a
// user, what other users' presence may show (their name as text, their colour only when it is a plain
// hex colour), and which link targets a page may open.
import { isAllowedLinkHref } from "../../lib/urls";

export type CollabReadiness = "materialize" | "ready" | "seed-if-empty" | "degraded";

export interface ReadinessInputs {
  providerSynced: boolean;
  hasRemoteCollabDoc: boolean;
  hasLocalCopy: boolean;
  contentRev?: number | null;
  appliedRev?: number | null;
}

const given = (value: number | null | undefined): value is number => typeof value === "number";

/** How an open page becomes ready: from the service (applying a prepared revision first when there is one),
 *  from the local store or the page record, or not at all (read-only). */
export function decideCollabReadiness(inputs: ReadinessInputs): CollabReadiness {
  if (inputs.providerSynced) {
    if (given(inputs.contentRev) && given(inputs.appliedRev))
      return inputs.appliedRev < inputs.contentRev ? "materialize" : "ready";
    return "seed-if-empty";
  }
  return !inputs.hasRemoteCollabDoc || inputs.hasLocalCopy ? "seed-if-empty" : "degraded";
}

interface DocNode {
  type?: unknown;
  text?: unknown;
  content?: unknown;
}

const childrenOf = (node: unknown): unknown[] =>
  node && typeof node === "object" && Array.isArray((node as DocNode).content)
    ? ((node as DocNode).content as unknown[])
    : [];

/** No document, no blocks, or one paragraph without content. */
export function isEmptyDoc(doc: unknown): boolean {
  const blocks = childrenOf(doc);
  if (blocks.length === 0) return true;
  if (blocks.length > 1) return false;
  const only = blocks[0] as DocNode | null;
  return !!only && only.type === "paragraph" && childrenOf(only).length === 0;
}

function textOf(node: unknown): string {
  if (!node || typeof node !== "object") return "";
  const text = (node as DocNode).text;
  if (typeof text === "string") return text;
  return childrenOf(node).map(textOf).join("");
}

/** Whether two documents differ in their top-level blocks' types or texts. */
export function blocksDiffer(a: unknown, b: unknown): boolean {
  const left = childrenOf(a);
  const right = childrenOf(b);
  if (left.length !== right.length) return true;
  return left.some((block, i) => {
    const typeOf = (node: unknown) => {
      const type = node && typeof node === "object" ? (node as DocNode).type : undefined;
      return typeof type === "string" ? type : "block";
    };
    return typeOf(block) !== typeOf(right[i]) || textOf(block) !== textOf(right[i]);
  });
}

export const CURSOR_COLORS = ["#f87171", "#fb923c", "#fbbf24", "#a3e635", "#34d399", "#38bdf8", "#818cf8", "#e879f9"];

/** The cursor colour of a user: the same id always gives the same colour; no id gives the first one. */
export function cursorColorFor(userId: string | null | undefined): string {
  if (!userId) return CURSOR_COLORS[0];
  let hash = 0;
  for (let i = 0; i < userId.length; i++) hash = (hash * 31 + userId.charCodeAt(i)) >>> 0;
  return CURSOR_COLORS[hash % CURSOR_COLORS.length];
}

export const PEER_FALLBACK_COLOR = "#888";
const MAX_PEER_NAME = 80;

/** A peer's colour when it is a plain "#rgb" or "#rrggbb" value, else grey: nothing else reaches a style. */
export function safePeerColor(value: unknown): string {
  return typeof value === "string" && /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(value) ? value : PEER_FALLBACK_COLOR;
}

/** A peer's name as plain text (shortened), or `fallback` when it gives none. */
export function safePeerName(value: unknown, fallback = "Unknown"): string {
  if (typeof value !== "string") return fallback;
  // eslint-disable-next-line no-control-regex -- control characters are what this strips
  const name = value.replace(/[\u0000-\u001f\u007f]/g, "").trim();
  return name === "" ? fallback : name.slice(0, MAX_PEER_NAME);
}

export interface AwarenessPosition {
  anchor: unknown;
  head: unknown;
  name: string;
  color: string;
}

/** Other clients' cursor positions with their names and colours, from the awareness states. */
export function awarenessPositions(
  states: Map<number, Record<string, unknown>>,
  ownClientId: number,
): AwarenessPosition[] {
  const out: AwarenessPosition[] = [];
  for (const [clientId, state] of states) {
    if (clientId === ownClientId || !state) continue;
    const cursor = state.cursor as { anchor?: unknown; head?: unknown } | null | undefined;
    const user = state.user as { name?: unknown; color?: unknown } | null | undefined;
    if (!cursor || cursor.anchor == null || cursor.head == null || !user) continue;
    out.push({
      anchor: cursor.anchor,
      head: cursor.head,
      name: safePeerName(user.name),
      color: safePeerColor(user.color),
    });
  }
  return out;
}

/** The first other author of a version made since the offline copy was saved, by the list's order. */
export function otherAuthor(
  versions: Array<{ author_id: string; author_name: string | null; created_at: string }>,
  userId: string | undefined,
  savedAt: number,
): string | null {
  const since = Number.isFinite(savedAt) && savedAt > 0 ? savedAt : null;
  const found = versions.find(
    (v) => v.author_id !== userId && !!v.author_name && (since === null || !(Date.parse(v.created_at) < since)),
  );
  return found?.author_name ?? null;
}

/** What the user typed as a link target, made absolute ("example.com" → "https://example.com"), or null
 *  when it is no allowed target. */
export function linkTargetOf(input: string): string | null {
  const text = input.trim();
  if (text === "") return null;
  const hasScheme = /^[a-z][a-z0-9+.-]*:/i.test(text);
  const candidate = hasScheme
    ? text
    : /^[^\s/@]+@[^\s/@]+\.[^\s/@]+$/.test(text)
      ? `mailto:${text}`
      : `https://${text}`;
  return isAllowedLinkHref(candidate) ? candidate : null;
}
