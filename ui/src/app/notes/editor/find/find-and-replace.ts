// Find and replace over the note's text blocks. Results are kept as document ranges and
// mapped through changes; only the blocks a change touched are searched again.

import { Extension, type CommandProps } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import {
  Plugin,
  PluginKey,
  TextSelection,
  type EditorState,
  type Transaction,
} from "@tiptap/pm/state";
import { Decoration, DecorationSet, type EditorView } from "@tiptap/pm/view";
import { matcherFor, type SearchOptions } from "./matching.ts";

export const SEARCH_DELAY_MS = 250;

export interface Result {
  from: number;
  to: number;
}

export interface FindState extends SearchOptions {
  searchTerm: string;
  replaceTerm: string;
  results: Result[];
  /** Index of the current result, -1 for none. */
  current: number;
}

type Change = Partial<Omit<FindState, "results" | "current">> & {
  /** Search the document again with the new term or options. */
  research?: boolean;
  current?: number;
  /** After an edit: the first result from here on becomes the current one. */
  currentFrom?: number;
};

declare module "@tiptap/core" {
  interface Commands<ReturnType> {
    findAndReplace: {
      setSearchTerm: (term: string) => ReturnType;
      setReplaceTerm: (term: string) => ReturnType;
      setCaseSensitive: (on: boolean) => ReturnType;
      setUseRegex: (on: boolean) => ReturnType;
      setWholeWord: (on: boolean) => ReturnType;
      clearSearch: () => ReturnType;
      nextSearchResult: () => ReturnType;
      previousSearchResult: () => ReturnType;
      replace: () => ReturnType;
      replaceAll: () => ReturnType;
    };
  }
}

export const findKey = new PluginKey<FindState>("findAndReplace");

const INITIAL: FindState = {
  searchTerm: "",
  replaceTerm: "",
  caseSensitive: false,
  useRegex: false,
  wholeWord: false,
  results: [],
  current: -1,
};

// A block's text with each non-text inline node standing as one newline; `atoms` tells where.
function blockText(block: PmNode): { text: string; atoms: Set<number> } {
  let text = "";
  const atoms = new Set<number>();
  block.forEach((child) => {
    if (child.isText) text += child.text;
    else {
      atoms.add(text.length);
      text += "\n";
    }
  });
  return { text, atoms };
}

function searchBlock(
  block: PmNode,
  start: number,
  match: (text: string) => [number, number][],
): Result[] {
  const { text, atoms } = blockText(block);
  const results: Result[] = [];
  for (const [from, to] of match(text)) {
    if (from === to) continue;
    let coversAtom = false;
    for (let i = from; i < to && !coversAtom; i++) coversAtom = atoms.has(i);
    if (!coversAtom) results.push({ from: start + from, to: start + to });
  }
  return results;
}

type Matcher = NonNullable<ReturnType<typeof matcherFor>>;

/** Results in the text blocks of [from, to), or of the whole document. */
function search(doc: PmNode, match: Matcher | null, from = 0, to = doc.content.size): Result[] {
  if (!match) return [];
  const results: Result[] = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isTextblock) return true;
    results.push(...searchBlock(node, pos + 1, match));
    return false;
  });
  return results;
}

/** The results after a document change: mapped, and searched again in the touched blocks. */
function afterChange(tr: Transaction, state: FindState): FindState {
  const match = matcherFor(state.searchTerm, state);
  if (!match) return state;
  const touched: [number, number][] = [];
  tr.mapping.maps.forEach((map, i) => {
    const rest = tr.mapping.slice(i + 1);
    map.forEach((_, __, newStart, newEnd) => {
      touched.push([rest.map(newStart, -1), rest.map(newEnd, 1)]);
    });
  });
  const blocks: [number, number][] = [];
  for (const [a, b] of touched) {
    const $a = tr.doc.resolve(Math.min(a, tr.doc.content.size));
    const $b = tr.doc.resolve(Math.min(b, tr.doc.content.size));
    blocks.push([$a.parent.isTextblock ? $a.before() : a, $b.parent.isTextblock ? $b.after() : b]);
  }
  const inTouched = (r: Result) => blocks.some(([a, b]) => r.from < b && r.to > a);
  const kept = state.results
    .map((r) => ({ from: tr.mapping.map(r.from, 1), to: tr.mapping.map(r.to, -1) }))
    .filter((r) => r.to > r.from && !inTouched(r));
  const found = blocks.flatMap(([a, b]) => search(tr.doc, match, a, b));
  const unique = new Map<number, Result>();
  for (const r of [...kept, ...found]) unique.set(r.from, r);
  const results = [...unique.values()].sort((x, y) => x.from - y.from);
  const old = state.results[state.current];
  let current = -1;
  if (old) {
    const from = tr.mapping.map(old.from, 1);
    const to = tr.mapping.map(old.to, -1);
    current = results.findIndex((r) => r.from === from && r.to === to);
  }
  return { ...state, results, current };
}

// The view asks for decorations on every update, a caret move too; they are made once per state.
const drawn = new WeakMap<FindState, DecorationSet>();

function decorations(doc: PmNode, state: FindState): DecorationSet {
  let set = drawn.get(state);
  if (!set) {
    set = resultDecorations(doc, state);
    drawn.set(state, set);
  }
  return set;
}

function resultDecorations(doc: PmNode, { results, current }: FindState): DecorationSet {
  return DecorationSet.create(
    doc,
    results.map((r, i) =>
      Decoration.inline(r.from, r.to, {
        class:
          i === current
            ? "find-and-replace-result find-and-replace-result-current"
            : "find-and-replace-result",
      }),
    ),
  );
}

function scrollResultToCentre(view: EditorView, at: number) {
  const { node } = view.domAtPos(at);
  const element = node instanceof Element ? node : node.parentElement;
  element?.scrollIntoView?.({ block: "center", behavior: "instant" });
}

interface FindStorage {
  timer: ReturnType<typeof setTimeout> | null;
  pendingTerm: string | null;
}

function takePending(storage: FindStorage): Change {
  if (storage.timer) clearTimeout(storage.timer);
  storage.timer = null;
  const term = storage.pendingTerm;
  storage.pendingTerm = null;
  return term === null ? {} : { searchTerm: term, research: true };
}

/** The find state once `change` has been applied to `doc`, as the plugin will apply it. */
function withChange(doc: PmNode, state: FindState, change: Change): FindState {
  const { research, current, currentFrom, ...fields } = change;
  // Most transactions change nothing here; the same state keeps its decorations.
  if (!research && Object.keys(fields).length === 0) return state;
  let next = { ...state, ...fields };
  if (research) {
    const results = search(doc, matcherFor(next.searchTerm, next));
    next = { ...next, results, current: results.length ? 0 : -1 };
  }
  return next;
}

export const FindAndReplace = Extension.create({
  name: "findAndReplace",

  addStorage(): FindStorage {
    return { timer: null, pendingTerm: null };
  },

  onDestroy() {
    if (this.storage.timer) clearTimeout(this.storage.timer);
  },

  addCommands() {
    const storage = this.storage as FindStorage;
    type Props = Pick<CommandProps, "state" | "tr" | "dispatch">;
    const change =
      (value: Change) =>
      ({ tr, dispatch }: Props) => {
        if (dispatch) tr.setMeta(findKey, value).setMeta("addToHistory", false);
        return true;
      };
    // Every command but the search term's own first applies a search term still waiting.
    const step =
      (by: 1 | -1) =>
      () =>
      ({ state, tr, dispatch }: Props) => {
        const pending = takePending(storage);
        const find = withChange(state.doc, findKey.getState(state)!, pending);
        if (!find.results.length) {
          change(pending)({ state, tr, dispatch });
          return false;
        }
        const { current, results } = find;
        const next =
          current < 0
            ? by > 0
              ? 0
              : results.length - 1
            : (current + by + results.length) % results.length;
        const { from, to } = results[next]!;
        if (dispatch) {
          tr.setSelection(TextSelection.create(tr.doc, from, to));
          tr.setMeta(findKey, { ...pending, current: next });
        }
        return true;
      };
    return {
      setSearchTerm:
        (term) =>
        ({ editor }) => {
          storage.pendingTerm = term;
          if (storage.timer) clearTimeout(storage.timer);
          storage.timer = setTimeout(() => {
            if (!editor.isDestroyed)
              editor.view.dispatch(editor.state.tr.setMeta(findKey, takePending(storage)));
          }, SEARCH_DELAY_MS);
          return true;
        },
      setReplaceTerm: (term) => change({ replaceTerm: term }),
      setCaseSensitive: (on) => change({ caseSensitive: on, research: true }),
      setUseRegex: (on) =>
        change(
          on
            ? { useRegex: true, wholeWord: false, research: true }
            : { useRegex: false, research: true },
        ),
      setWholeWord: (on) => (props: Props) => {
        if (on && findKey.getState(props.state)!.useRegex) return false;
        return change({ wholeWord: on, research: true })(props);
      },
      clearSearch: () => (props: Props) => {
        takePending(storage);
        return change({ searchTerm: "", research: true })(props);
      },
      nextSearchResult: step(1),
      previousSearchResult: step(-1),
      replace: () => (props: Props) => {
        const pending = takePending(storage);
        const find = withChange(props.state.doc, findKey.getState(props.state)!, pending);
        const result = find.results[find.current];
        if (!result) return change(pending)(props) && false;
        if (props.dispatch) {
          props.tr.insertText(find.replaceTerm, result.from, result.to);
          props.tr.setMeta(findKey, {
            ...pending,
            currentFrom: result.from + find.replaceTerm.length,
          });
        }
        return true;
      },
      replaceAll: () => (props: Props) => {
        const pending = takePending(storage);
        const find = withChange(props.state.doc, findKey.getState(props.state)!, pending);
        if (!find.results.length) return change(pending)(props) && false;
        if (props.dispatch) {
          for (const { from, to } of [...find.results].reverse()) {
            props.tr.insertText(find.replaceTerm, from, to);
          }
          props.tr.setMeta(findKey, pending);
        }
        return true;
      },
    };
  },

  addProseMirrorPlugins() {
    return [
      new Plugin<FindState>({
        key: findKey,
        state: {
          init: () => INITIAL,
          apply(tr, value) {
            const change = (tr.getMeta(findKey) ?? {}) as Change;
            // The search is made on the document the command saw, then follows the edit.
            let next = withChange(tr.before, value, change);
            if (tr.docChanged) next = afterChange(tr, next);
            if (change.current !== undefined) next = { ...next, current: change.current };
            if (change.currentFrom !== undefined) {
              const after = next.results.findIndex((r) => r.from >= change.currentFrom!);
              next = { ...next, current: next.results.length ? Math.max(after, 0) : -1 };
            }
            return next;
          },
        },
        props: {
          decorations(state: EditorState) {
            return decorations(state.doc, this.getState(state)!);
          },
        },
        view: () => ({
          update(view, previous) {
            const before = findKey.getState(previous)!;
            const now = findKey.getState(view.state)!;
            const result = now.results[now.current];
            if (
              result &&
              (before.current !== now.current ||
                before.results[before.current]?.from !== result.from)
            ) {
              scrollResultToCentre(view, result.from);
            }
          },
        }),
      }),
    ];
  },
});
