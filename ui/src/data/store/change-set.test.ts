import { expect, it } from "vitest";
import "../materials/material-changes.ts";
import "../spaces/space-rows.ts";
import "./ink-feed.ts";
import "./ink.ts";
import {
  emptyChangeSet,
  addChanged,
  hasChanges,
  type ChangeKey,
  type ChangeSet,
} from "./change-set.ts";

const KEYS: readonly ChangeKey[] = [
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
];

const COUNTING = new Set<ChangeKey>([
  "spaces",
  "deleted",
  "ink",
  "documents",
  "deletedDocuments",
  "spaceRows",
  "materials",
  "annotations",
]);

it.each(KEYS.map((key) => [key, COUNTING.has(key)]))(
  "an id in %s alone has changes: %s",
  (key, counts) => {
    const change = emptyChangeSet();
    addChanged(change, key, ["id-1"]);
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
