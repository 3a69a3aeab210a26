import { expect, it } from "vitest";
import { compileSearch } from "./search-query.ts";

it.each([
  ["apple", '"apple"*'],
  ["apple pear", '"apple"* AND "pear"*'],
  ["apple or pear -fig", '(("apple"* OR "pear"*)) NOT "fig"*'],
  ["apple OR pear or plum", '("apple"* OR "pear"* OR "plum"*)'],
  ["or apple", '"apple"*'],
  ["apple or -fig", '("apple"*) NOT "fig"*'],
  ["-fig or apple", '("apple"*) NOT "fig"*'],
  ["apple -fig -kiwi", '("apple"*) NOT "fig"* NOT "kiwi"*'],
  ['"new york" pizza', '"new york"* AND "pizza"*'],
  ['-"new york" pizza', '("pizza"*) NOT "new york"*'],
  ['"unclosed phrase', '"unclosed phrase"*'],
  ['say"hi', '"say""hi"*'],
  ["apple or !! pear", '("apple"* OR "pear"*)'],
  ["-- ... ! 42", '"42"*'],
  ["café ÜBER 東京", '"café"* AND "ÜBER"* AND "東京"*'],
  ["NEAR(a b) AND x*", '"NEAR(a"* AND "b)"* AND "AND"* AND "x*"*'],
])("%j searches %s", (query, expression) => {
  expect(compileSearch(query)).toBe(expression);
});

it.each([[""], ["   "], ['"'], ["-fig"], ["-fig -kiwi"], ["or"], ["!!! ..."]])(
  "%j searches nothing",
  (query) => {
    expect(compileSearch(query)).toBeNull();
  },
);
