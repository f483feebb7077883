// Where a quote sits in its document's corpus text: the quote with 600 characters either side,
// or the text's start (cut at 20,000) when the quote is not found.

export const EXCERPT_CONTEXT = 600;
export const WHOLE_TEXT_CAP = 20_000;

export interface EvidenceExcerpt {
  before: string;
  match: string;
  after: string;
  found: boolean;
}

export function evidenceExcerpt(text: string, quote: string): EvidenceExcerpt {
  const at = quote.trim() === "" ? -1 : text.indexOf(quote);
  if (at < 0) return { before: text.slice(0, WHOLE_TEXT_CAP), match: "", after: "", found: false };
  const end = at + quote.length;
  return {
    before: text.slice(Math.max(0, at - EXCERPT_CONTEXT), at),
    match: quote,
    after: text.slice(end, end + EXCERPT_CONTEXT),
    found: true,
  };
}
