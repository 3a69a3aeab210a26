import { expect, it } from "vitest";
import { plainText } from "./plain-text.ts";

it.each([
  ["<p>One</p><p>two</p>", "One two"],
  ["a<br>b", "a b"],
  ["  lots \n\t of   space  ", "lots of space"],
  ["&amp; &LT; &Gt; &quot; &apos; x&nbsp;y", "& < > \" ' x y"],
  ["&copy; &amp &unknown;", "&copy; &amp &unknown;"],
  ["&#65;&#x42;&#X43;", "ABC"],
  ["&#128512;", "😀"],
  ["a&#0;b &#1114112; &#xD800;", "a b"],
  ["&#;", "&#;"],
  ["&lt;b&gt;not a tag&lt;/b&gt;", "<b>not a tag</b>"],
  ["1 < 2", "1 < 2"],
  ["<img src='x' alt=\"a>b\">after", 'b">after'],
  ["", ""],
])("plain text of %j is %j", (html, text) => {
  expect(plainText(html)).toBe(text);
});
