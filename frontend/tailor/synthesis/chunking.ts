// A long text in overlapping chunks for the map pass, each with its offset for citations.

export interface TextChunk {
  text: string;
  offset: number;
}

export function chunkText(text: string, size = 6000, overlap = 200): TextChunk[] {
  if (text.length <= size) return [{ text, offset: 0 }];
  const chunks: TextChunk[] = [];
  let start = 0;
  for (;;) {
    let end = Math.min(start + size, text.length);
    if (end < text.length) {
      // End at the last line break in the chunk's last 15 %, when there is one.
      const floor = start + Math.floor(size * 0.85);
      const lineBreak = text.slice(floor, end).lastIndexOf("\n");
      if (lineBreak >= 0) end = floor + lineBreak + 1;
    }
    chunks.push({ text: text.slice(start, end), offset: start });
    if (end >= text.length) return chunks;
    start = Math.max(start + 1, end - overlap);
  }
}
