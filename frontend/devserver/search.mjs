// Page search as the service answers it. A page is found when every word of the query occurs in its
// title, in its text or, for a database page, in the cells of its rows (letter case aside; a word may be
// part of a longer one, so "meet" finds "Meeting"). Each hit carries `headline`, an excerpt of the place
// that matched with every matching word wrapped in <b>…</b> (the title when the title holds every word,
// else the block of text or the row holding the most of them), and `rank`, higher for title matches.
// The excerpt is plain text with those two markers only: nothing in it is markup a reader may render.

export const SEARCH_LIMIT = 50;
/** The longest excerpt, in words, and how many words it shows before the first match. */
export const HEADLINE_WORDS = 35;
const WORDS_BEFORE = 8;

const fold = (text) => text.normalize("NFC").toLocaleLowerCase();

/** The text of each top-level block of an editor document (a list or a quote is one block). */
export function blockTexts(content) {
  const textOf = (node) => {
    if (!node || typeof node !== "object") return "";
    if (typeof node.text === "string") return node.text;
    if (!Array.isArray(node.content)) return "";
    // Inline parts join as they are; blocks inside a block are separated by a space.
    const inline = node.content.every((child) => typeof child?.text === "string" || child?.type === "hardBreak");
    return node.content.map((child) => (child?.type === "hardBreak" ? " " : textOf(child))).join(inline ? "" : " ");
  };
  const blocks = content && typeof content === "object" && Array.isArray(content.content) ? content.content : [];
  return blocks.map((block) => textOf(block).replace(/\s+/g, " ").trim()).filter((text) => text !== "");
}

/** A cell as its row shows it: an option's name for a select, names for a multi-select, text otherwise. */
function cellText(property, value) {
  const options = Array.isArray(property?.config?.options) ? property.config.options : [];
  const named = (v) => options.find((o) => o && o.id === v)?.name ?? v;
  if (Array.isArray(value))
    return value
      .filter((v) => typeof v === "string")
      .map(named)
      .join(", ");
  if (typeof value === "string") return named(value);
  if (typeof value === "number") return String(value);
  return "";
}

/** One text per row of the database shown on the page: its cells in column order, joined by " · ". */
function rowTexts(data, page) {
  const db = (data.databases ?? []).find((d) => d.page_id === page.id);
  if (!db) return [];
  const properties = [...db.properties].sort((a, b) => a.position - b.position);
  return (data.rows ?? [])
    .filter((row) => row.database_id === db.id)
    .sort((a, b) => a.position - b.position)
    .map((row) =>
      properties
        .map((p) => cellText(p, row.cells?.[p.id]).trim())
        .filter((text) => text !== "")
        .join(" · "),
    )
    .filter((text) => text !== "");
}

const countOf = (text, terms) => terms.filter((term) => fold(text).includes(term)).length;

const LETTER = /[\p{L}\p{N}]/u;

/**
 * The excerpt of `text` around its first match, at most HEADLINE_WORDS words, with each word that holds
 * a term wrapped in <b>…</b> (the word's letters and digits; the punctuation around it stays outside).
 */
export function headlineOf(text, terms) {
  const words = text.split(/\s+/).filter(Boolean);
  const first = words.findIndex((word) => terms.some((term) => fold(word).includes(term)));
  const start =
    words.length <= HEADLINE_WORDS ? 0 : Math.max(0, Math.min(first - WORDS_BEFORE, words.length - HEADLINE_WORDS));
  return words
    .slice(start, start + HEADLINE_WORDS)
    .map((word) => {
      const folded = fold(word);
      const hit = terms.map((term) => folded.indexOf(term)).filter((at) => at >= 0);
      // Folding can change a word's length (rare letters); such a word is marked whole.
      if (hit.length === 0) return word;
      if (folded.length !== word.length) return `<b>${word}</b>`;
      let from = Math.min(...hit);
      let to = Math.max(...terms.map((term) => (folded.includes(term) ? folded.indexOf(term) + term.length : 0)));
      while (from > 0 && LETTER.test(word[from - 1])) from -= 1;
      while (to < word.length && LETTER.test(word[to])) to += 1;
      return `${word.slice(0, from)}<b>${word.slice(from, to)}</b>${word.slice(to)}`;
    })
    .join(" ");
}

/** The hits of the query `q` among the workspace's pages, best first, at most SEARCH_LIMIT. */
export function searchPages(data, workspaceId, q) {
  const terms = [
    ...new Set(
      fold(q ?? "")
        .split(/\s+/)
        .filter(Boolean),
    ),
  ];
  if (terms.length === 0) return [];
  const hits = [];
  for (const page of data.pages) {
    if (page.workspace_id !== workspaceId) continue;
    const title = page.title ?? "";
    const places = [...blockTexts(page.content), ...rowTexts(data, page)];
    const everything = fold([title, ...places].join("\n"));
    if (!terms.every((term) => everything.includes(term))) continue;
    const inTitle = countOf(title, terms);
    let best = null;
    if (inTitle < terms.length)
      for (const place of places) {
        const count = countOf(place, terms);
        if (count > 0 && (!best || count > best.count)) best = { text: place, count };
      }
    const source = inTitle === terms.length || !best || inTitle >= best.count ? title : best.text;
    const rank = inTitle === terms.length ? 1 : best && best.count === terms.length ? 0.5 : 0.25;
    hits.push({
      id: page.id,
      workspace_id: page.workspace_id,
      title,
      icon: page.icon ?? "",
      headline: headlineOf(source, terms),
      rank,
    });
  }
  return hits
    .sort((a, b) => b.rank - a.rank || (a.title < b.title ? -1 : a.title > b.title ? 1 : 0))
    .slice(0, SEARCH_LIMIT);
}
