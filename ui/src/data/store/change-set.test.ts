import { expect, it } from "vitest";
import { emptyChangeSet, hasChanges, type ChangeSet } from "./change-set.ts";

const ID_SETS = [
  "spaces",
  "deleted",
  "ink",
  "sent",
  "conflicts",
  "documents",
  "deletedDocuments",
  "spaceRows",
  "materials",
  "annotations",
] as const;

const COUNTING = new Set([
  "spaces",
  "deleted",
  "ink",
  "documents",
  "deletedDocuments",
  "spaceRows",
  "materials",
  "annotations",
]);

it.each(ID_SETS.map((field) => [field, COUNTING.has(field)]))(
  "an id in %s alone has changes: %s",
  (field, counts) => {
    const change = emptyChangeSet();
    change[field].add("id-1");
    expect(hasChanges(change)).toBe(counts);
  },
);

it.each<[string, Partial<ChangeSet>, boolean]>([
  ["nothing", {}, false],
  ["filled", { filled: true }, true],
  ["wiped", { wiped: true }, false],
  ["linked rows alone", { linked: { strokes: [], ops: [] } }, false],
])("a change set with %s has changes: %s", (_, fields, counts) => {
  expect(hasChanges({ ...emptyChangeSet(), ...fields })).toBe(counts);
});
