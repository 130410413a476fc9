// The server's excerpt of a search hit: plain text in which the matching words stand between <b> and
// </b>. Only those two markers mean anything; every other character, "<" included, is text to show.

export interface HeadlinePart {
  text: string;
  match: boolean;
}

/** The excerpt as runs of text, each marked as a match or not; empty runs are left out. */
export function headlineParts(headline: string): HeadlinePart[] {
  const parts: HeadlinePart[] = [];
  let match = false;
  for (const piece of headline.split(/(<b>|<\/b>)/)) {
    if (piece === "<b>") match = true;
    else if (piece === "</b>") match = false;
    else if (piece !== "") {
      const last = parts[parts.length - 1];
      if (last && last.match === match) last.text += piece;
      else parts.push({ text: piece, match });
    }
  }
  return parts;
}

/** Whether the excerpt says more than the title the hit already shows. */
export function excerptWorthShowing(parts: HeadlinePart[], title: string): boolean {
  const text = parts
    .map((p) => p.text)
    .join("")
    .trim();
  return text !== "" && text !== title.trim();
}
