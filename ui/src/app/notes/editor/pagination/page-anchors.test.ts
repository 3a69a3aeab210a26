// Where each page's floats enter the sheet. The layout they make is checked in a real browser
// (tests/browser/note-editor.test.ts); here blocks are given with their tops.
import { Schema } from "@tiptap/pm/model";
import { Transform } from "@tiptap/pm/transform";
import { describe, expect, it } from "vitest";
import {
  anchorsFor,
  bandTop,
  mapAnchors,
  placeAnchors,
  resizeAnchors,
  type PlacedBlock,
} from "./page-anchors.ts";

const at = (...tops: number[]): PlacedBlock[] => tops.map((top, i) => ({ from: i * 10, top }));

describe("the anchors of a laid-out sheet", () => {
  it("put the bands at the page geometry's feet", () => {
    expect([1, 2, 3].map(bandTop)).toEqual([960, 2017, 3074]);
  });

  it.each<[string, PlacedBlock[], number, number[]]>([
    ["an empty sheet", [], 3, [0, 0, 0]],
    // Page 2's floats go before the block starting at 700, well above the first band at 960.
    ["short blocks", at(96, 400, 700, 900, 1100, 1900, 2000), 3, [0, 20, 40]],
    ["a block starting just above a band", at(96, 500, 930), 2, [0, 10]],
    ["a block over several pages", at(96, 2800), 4, [0, 0, 0, 10]],
    ["empty pages after the text", at(96, 1500), 5, [0, 0, 10, 10, 10]],
  ])("for %s", (_, blocks, pages, anchors) => {
    expect(anchorsFor(blocks, pages)).toEqual(anchors);
  });

  // Blocks from 0 to 60 start at 96, 500, 700, 900, 1100, 1500 and 1800; the first band is at 960.
  it.each<[string, number, number]>([
    ["well above the band", 20, 20],
    ["nearest the band", 30, 30],
    ["farthest from the band", 10, 10],
    ["too far above the band", 0, 20],
    ["below the band", 40, 20],
  ])("keep a drawn anchor %s, or take a new one", (_, drawn, kept) => {
    const blocks = at(96, 500, 700, 900, 1100, 1500, 1800);
    expect(anchorsFor(blocks, 3, [0, drawn, 40])).toEqual([0, kept, 60]);
  });

  const blocks = at(96, 700, 1750, 2800, 3850);
  const inPlace = [1, 2, 3, 4].map(bandTop);

  it("are the ones found when every breaker lies where its page puts it", () => {
    expect(placeAnchors([0, 40, 40, 40], inPlace, blocks)).toEqual([0, 10, 20, 30]);
  });

  it("after a breaker out of place, put every later page at that page's anchor", () => {
    // Page 3's floats sat too low: the text above it grew past its anchor.
    const tops = [inPlace[0]!, inPlace[1]!, inPlace[2]! + 27, inPlace[3]! + 27];
    expect(placeAnchors([0, 10, 30, 40], tops, blocks)).toEqual([0, 10, 20, 20]);
  });
});

describe("the anchors after an edit", () => {
  const schema = new Schema({
    nodes: { doc: { content: "paragraph+" }, paragraph: { content: "text*" }, text: {} },
  });
  const p = (text: string) => schema.node("paragraph", null, text ? [schema.text(text)] : []);
  // Paragraphs "aaa", "bbb", "ccc" start at 0, 5 and 10.
  const doc = schema.node("doc", null, [p("aaa"), p("bbb"), p("ccc")]);

  it.each<[string, (tr: Transform) => void, number[]]>([
    ["text typed before an anchor", (tr) => tr.insert(2, schema.text("xy")), [0, 7, 12]],
    ["text typed after every anchor", (tr) => tr.insert(12, schema.text("xy")), [0, 5, 10]],
    // Joining the second paragraph to the first takes away the position between them.
    ["a block joined to the one above", (tr) => tr.join(5), [0, 0, 8]],
    ["every block but the first deleted", (tr) => tr.delete(5, 15), [0, 5, 5]],
    ["a block put in at an anchor", (tr) => tr.insert(5, p("new")), [0, 5, 15]],
  ])("follow %s, each to the start of a top-level block", (_, edit, anchors) => {
    const tr = new Transform(doc);
    edit(tr);
    expect(mapAnchors([0, 5, 10], tr.mapping, tr.doc)).toEqual(anchors);
  });

  it("give new pages the last page's anchor and drop those of removed pages", () => {
    expect(resizeAnchors([0, 5, 10], 5)).toEqual([0, 5, 10, 10, 10]);
    expect(resizeAnchors([0, 5, 10], 2)).toEqual([0, 5]);
    expect(resizeAnchors([], 2)).toEqual([0, 0]);
  });
});
