// Where each document sits in the record's list: by id, by (collection, origin), and how many
// documents that are not stale each collection holds. An import upserts one document at a time,
// and walking the whole list for each of them made a large import quadratic. Built from the list
// in one pass; the service drops it whenever the list may have changed in a way it did not see.

import type { TailorDocument } from "./orgModelTypes";

const originKey = (collectionId: string, origin: string) => `${collectionId}\n${origin}`;
const counts = (document: TailorDocument) => document.status !== "stale";

export class DocumentIndex {
  private readonly positions = new Map<string, number>();
  private readonly origins = new Map<string, number>();
  private readonly active = new Map<string, number>();
  private length = 0;

  constructor(private readonly list: TailorDocument[]) {
    list.forEach((document, at) => this.add(document, at));
  }

  /** Whether this index still describes the list: the same array, grown or changed only through it. */
  describes(list: TailorDocument[]): boolean {
    return list === this.list && list.length === this.length;
  }

  /** The position of the first document with this id, or -1. */
  positionOf(id: string): number {
    return this.positions.get(id) ?? -1;
  }

  /** The first document of the collection with this origin. */
  byOrigin(collectionId: string, origin: string): TailorDocument | undefined {
    const at = this.origins.get(originKey(collectionId, origin));
    return at === undefined ? undefined : this.list[at];
  }

  activeCount(collectionId: string): number {
    return this.active.get(collectionId) ?? 0;
  }

  /**
   * Puts the document at its id's place, or last when the id is new, keeping the index true.
   * Answers false when the index can no longer describe the list (a document changed its
   * collection or origin, so an earlier duplicate may now be the first): the caller rebuilds it.
   */
  put(document: TailorDocument): boolean {
    const at = this.positionOf(document.id);
    if (at < 0) {
      this.list.push(document);
      this.add(document, this.list.length - 1);
      return true;
    }
    const previous = this.list[at];
    this.list[at] = document;
    this.count(previous, -1);
    this.count(document, 1);
    return previous.collectionId === document.collectionId && previous.origin === document.origin;
  }

  private add(document: TailorDocument, at: number): void {
    if (!this.positions.has(document.id)) this.positions.set(document.id, at);
    const key = originKey(document.collectionId, document.origin);
    if (!this.origins.has(key)) this.origins.set(key, at);
    this.count(document, 1);
    this.length = at + 1;
  }

  private count(document: TailorDocument, change: 1 | -1): void {
    if (counts(document))
      this.active.set(document.collectionId, (this.active.get(document.collectionId) ?? 0) + change);
  }
}
