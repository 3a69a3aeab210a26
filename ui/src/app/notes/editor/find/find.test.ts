// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { noteBehaviours } from "../note-extensions.ts";
import { testEditor } from "../testing.ts";
import { findKey, FindAndReplace, SEARCH_DELAY_MS } from "./find-and-replace.ts";
import { isPlatformPattern, matcherFor, type SearchOptions } from "./matching.ts";

const PLAIN: SearchOptions = { caseSensitive: false, useRegex: false, wholeWord: false };

describe("matching a term in a block's text", () => {
  it.each<[string, string, Partial<SearchOptions>, string[]]>([
    ["cat", "Cat cat CAT", {}, ["Cat", "cat", "CAT"]],
    ["cat", "Cat cat CAT", { caseSensitive: true }, ["cat"]],
    ["a.b", "a.b axb", {}, ["a.b"]],
    ["(x)", "f(x) = (x)", {}, ["(x)", "(x)"]],
    ["cat", "cat concat cats cat_ cat's", { wholeWord: true }, ["cat", "cat"]],
    ["é", "café école", { wholeWord: true }, []],
    ["ß", "STRASSE straße", {}, ["ß"]],
    ["c.t", "cat cut c.t", { useRegex: true }, ["cat", "cut", "c.t"]],
    ["C.T", "cat", { useRegex: true }, ["cat"]],
    ["C.T", "cat", { useRegex: true, caseSensitive: true }, []],
    ["\\d+", "a1 b22 😀333", { useRegex: true }, ["1", "22", "333"]],
    ["x*", "axxb", { useRegex: true }, ["", "xx", "", ""]],
  ])("%j in %j %j", (term, text, options, expected) => {
    const match = matcherFor(term, { ...PLAIN, ...options })!;
    expect(match(text).map(([a, b]) => text.slice(a, b))).toEqual(expected);
  });

  it.each<[string, boolean, boolean]>([
    // term, compiles in RE2, valid for the platform
    ["a(b", false, false],
    ["(a)\\1", false, true],
    ["(?<=a)b", false, true],
    ["\\pL+", true, false],
    ["(?i)abc", true, false],
    ["a{2}", true, true],
  ])("%j: RE2 %s, platform %s", (term, re2, platform) => {
    expect(matcherFor(term, { ...PLAIN, useRegex: true }) !== null).toBe(re2);
    expect(isPlatformPattern(term)).toBe(platform);
  });

  it("an empty term matches nothing", () => expect(matcherFor("", PLAIN)).toBeNull());
});

describe("find and replace in a note", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const find = (editor: ReturnType<typeof testEditor>) => findKey.getState(editor.state)!;
  const texts = (editor: ReturnType<typeof testEditor>) =>
    find(editor).results.map((r) => editor.state.doc.textBetween(r.from, r.to));

  function searching(html: string, term: string, options: Partial<SearchOptions> = {}) {
    const editor = testEditor(html, [...noteBehaviours(), FindAndReplace]);
    if (options.caseSensitive) editor.commands.setCaseSensitive(true);
    if (options.useRegex) editor.commands.setUseRegex(true);
    if (options.wholeWord) editor.commands.setWholeWord(true);
    editor.commands.setSearchTerm(term);
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    return editor;
  }

  it("takes a typed term 250 ms after the last change", () => {
    const editor = testEditor("<p>abc abd</p>", [FindAndReplace]);
    editor.commands.setSearchTerm("a");
    vi.advanceTimersByTime(SEARCH_DELAY_MS - 1);
    editor.commands.setSearchTerm("ab");
    vi.advanceTimersByTime(SEARCH_DELAY_MS - 1);
    expect(find(editor).results).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(texts(editor)).toEqual(["ab", "ab"]);
  });

  it("next applies a term still waiting", () => {
    const editor = testEditor("<p>one two one</p>", [FindAndReplace]);
    editor.commands.setSearchTerm("one");
    editor.commands.nextSearchResult();
    expect(find(editor).results).toHaveLength(2);
  });

  it.each<[string, string, string, Partial<SearchOptions>, string[]]>([
    [
      "searches every text block",
      "<p>ab</p><h2>xab</h2><ul><li><p>ab</p></li></ul><pre><code>ab\nab</code></pre>",
      "ab",
      {},
      ["ab", "ab", "ab", "ab", "ab"],
    ],
    ["never across a hard break", "<p>a<br>b ab</p>", "a\\nb", { useRegex: true }, []],
    [
      "a hard break reads as a newline between words",
      "<p>one<br>two</p>",
      "^two",
      { useRegex: true },
      [],
    ],
    ["nor across blocks", "<p>ab</p><p>c</p>", "bc", {}, []],
    ["through marks", "<p>a<strong>b</strong>c</p>", "abc", {}, ["abc"]],
    ["a bad pattern finds nothing", "<p>a(b</p>", "a(b", { useRegex: true }, []],
  ])("%s", (_, html, term, options, expected) => {
    expect(texts(searching(html, term, options))).toEqual(expected);
  });

  it("marks the results and the current one", () => {
    const editor = searching("<p>ab ab</p>", "ab");
    const marked = [...editor.view.dom.querySelectorAll(".find-and-replace-result")];
    expect(marked).toHaveLength(2);
    expect(marked[0]!.classList).toContain("find-and-replace-result-current");
    expect(marked[1]!.classList).not.toContain("find-and-replace-result-current");
  });

  it("next and previous wrap around and select the result", () => {
    const editor = searching("<p>a1 a2 a3</p>", "a");
    const selected = () =>
      editor.state.doc.textBetween(editor.state.selection.from, editor.state.selection.to + 1);
    editor.commands.nextSearchResult();
    expect([find(editor).current, selected()]).toEqual([1, "a2"]);
    editor.commands.nextSearchResult();
    editor.commands.nextSearchResult();
    expect([find(editor).current, selected()]).toEqual([0, "a1"]);
    editor.commands.previousSearchResult();
    expect([find(editor).current, selected()]).toEqual([2, "a3"]);
  });

  it("whole word is off and unavailable in regex mode", () => {
    const editor = searching("<p>cat cats</p>", "cat", { wholeWord: true });
    expect(texts(editor)).toEqual(["cat"]);
    editor.commands.setUseRegex(true);
    expect(find(editor).wholeWord).toBe(false);
    expect(editor.commands.setWholeWord(true)).toBe(false);
    expect(texts(editor)).toEqual(["cat", "cat"]);
  });

  it("follows edits, searching only the changed blocks and keeping the current result", () => {
    const editor = searching("<p>x one</p><p>one two one</p>", "one");
    editor.commands.nextSearchResult();
    editor.commands.nextSearchResult();
    const current = find(editor).results[find(editor).current]!;
    editor.commands.insertContentAt(1, "one ");
    expect(texts(editor)).toEqual(["one", "one", "one", "one"]);
    const now = find(editor).results[find(editor).current]!;
    expect(now.from).toBe(current.from + 4);
    editor.commands.insertContentAt(now.from + 1, "X");
    expect(find(editor).current).toBe(-1);
    expect(texts(editor)).toEqual(["one", "one", "one"]);
  });

  it("replace puts the term in and moves on past it, never into what it put in", () => {
    const editor = searching("<p>ab ab ab</p>", "ab");
    editor.commands.setReplaceTerm("xaby");
    editor.commands.replace();
    expect(editor.getText()).toBe("xaby ab ab");
    expect(
      editor.state.doc.textBetween(
        find(editor).results[find(editor).current]!.from,
        find(editor).results[find(editor).current]!.to + 1,
      ),
    ).toBe("ab ");
    expect(find(editor).results[find(editor).current]!.from).toBe(1 + 5);
    editor.commands.replace();
    editor.commands.replace();
    expect(editor.getText()).toBe("xaby xaby xaby");
    expect(find(editor).current).toBe(0);
  });

  it("replace all is one undoable step", () => {
    const editor = searching("<p>a-b a-b</p><p><strong>a-b</strong></p>", "a-b");
    editor.commands.setReplaceTerm("c");
    editor.commands.replaceAll();
    expect(editor.getHTML()).toBe("<p>c c</p><p><strong>c</strong></p>");
    editor.commands.undo();
    expect(editor.getHTML()).toBe("<p>a-b a-b</p><p><strong>a-b</strong></p>");
  });

  it("clearing takes the results away", () => {
    const editor = searching("<p>ab</p>", "ab");
    editor.commands.clearSearch();
    expect(find(editor)).toMatchObject({ searchTerm: "", results: [], current: -1 });
    expect(editor.view.dom.querySelectorAll(".find-and-replace-result")).toHaveLength(0);
  });
});
