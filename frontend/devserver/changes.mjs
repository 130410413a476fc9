// Who changed which field of a record, and when. The service refuses an update that is based on an older
// version of a record (its `base_updated_at`) only when someone else has changed, since that version, a
// field the update sets: a client that renames a page offline does not conflict with its own edits, nor
// with the collaboration service storing the page's body, nor with another user's change of another
// field. The stamps live beside the records (never in what is answered), so a reset forgets them with
// the data.

/** record -> Map(field -> {by, at}); `by` is a user id, or null for a change nobody is known to own. */
const stamps = new WeakMap();

/** Notes that `by` changed `fields` of `record` at `at` (ISO text, the record's new updated_at). */
export function noteChanges(record, fields, by, at) {
  if (fields.length === 0) return;
  let own = stamps.get(record);
  if (!own) stamps.set(record, (own = new Map()));
  const when = Date.parse(at);
  for (const field of fields) own.set(field, { by: by ?? null, at: when });
}

/**
 * The first of `fields` that a user other than `by` changed after `base` (ISO text), or null. A base that
 * is not a time counts as older than every change.
 */
export function conflictingField(record, fields, base, by) {
  const own = stamps.get(record);
  if (!own) return null;
  const since = Date.parse(base);
  for (const field of fields) {
    const stamp = own.get(field);
    if (!stamp || (stamp.by !== null && stamp.by === by)) continue;
    if (Number.isNaN(since) || stamp.at > since) return field;
  }
  return null;
}
