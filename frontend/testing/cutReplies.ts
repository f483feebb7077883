// A model reply cut off at the three places where a mended cut still reads as a plan: inside a
// label, between two steps, between two phases.

export interface CutMarks {
  /** A label's text; the cut keeps its first four characters. */
  label: string;
  /** The id of a step that is not a phase's first; the cut falls just before its object. */
  step: string;
  /** The id of a phase that is not the first; the cut falls just before its object. */
  phase: string;
}

function before(reply: string, id: string): string {
  const at = reply.indexOf(`"id":"${id}"`);
  if (at < 0) throw new Error(`no object with id ${id} in the reply`);
  return reply.slice(0, reply.lastIndexOf("{", at));
}

export function cutReplies(reply: string, marks: CutMarks): Array<[string, string]> {
  const label = reply.indexOf(`"${marks.label}"`);
  if (label < 0) throw new Error(`no label ${marks.label} in the reply`);
  return [
    ["mid label", reply.slice(0, label + 5)],
    ["between steps", before(reply, marks.step)],
    ["between phases", before(reply, marks.phase)],
  ];
}
