// @vitest-environment happy-dom
// Saved web and office pages pasted into a note: the schema's structure stays, everything else
// goes, and no text is lost on the way.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { withoutAnchors } from "../content.ts";
import { testEditor } from "../testing.ts";
import { PastedHtml } from "./pasted-html.ts";

// happy-dom lacks the old alias the toolkit reads when it applies a pasted page's style rules.
Object.defineProperty(CSSStyleSheet.prototype, "rules", {
  get(this: CSSStyleSheet) {
    return this.cssRules;
  },
});

const fixture = (name: string) => readFileSync(join(import.meta.dirname, "fixtures", name), "utf8");

function pasted(html: string) {
  const editor = testEditor("", [PastedHtml]);
  editor.view.pasteHTML(html);
  return editor;
}

const letters = (text: string) => withoutAnchors(text).replace(/\s+/g, "");

/** What a reader of the page sees, in order, white space aside. */
function visibleLetters(html: string): string {
  const page = document.createElement("template");
  page.innerHTML = html;
  page.content
    .querySelectorAll("script, style, title, svg, iframe, object, input")
    .forEach((e) => e.remove());
  return letters(page.content.textContent ?? "");
}

const FIXTURES = ["news-article.html", "reference-page.html", "word-document.html"];

describe("pasting saved pages", () => {
  it.each(FIXTURES)("%s keeps all the text a reader sees", (name) => {
    const html = fixture(name);
    expect(letters(pasted(html).getText())).toBe(visibleLetters(html));
  });

  it.each(FIXTURES)("%s brings no script, handler, frame, style sheet or inline image", (name) => {
    const saved = withoutAnchors(pasted(fixture(name)).getHTML());
    expect(saved).not.toMatch(/<(script|style|link|iframe|object|svg|form|input|meta|base)\b/i);
    expect(saved).not.toMatch(/\son[a-z]+=/i);
    expect(saved).not.toMatch(/javascript:|data:|file:|__pasteRan/i);
  });

  it("a news article keeps its headline, lists, table, images and palette styles", () => {
    const editor = pasted(fixture("news-article.html"));
    const saved = withoutAnchors(editor.getHTML());
    expect(saved).toContain("<h1>City council approves river park plan</h1>");
    expect(saved).toContain('<img src="https://cdn.example-news.test/photos/yard.jpg"');
    expect(saved.match(/<img /g)).toHaveLength(1);
    expect(saved).toContain('<p style="line-height: 1.5; text-align: center;">');
    expect(saved).toMatch(/<ol><li><p>Clearing the rail sidings<\/p><\/li>/);
    expect(saved).toContain(
      '<a target="_blank" rel="noopener noreferrer nofollow" href="https://example-news.test/map">walking loop</a>',
    );
    expect(saved).toContain('<span style="font-size: 14pt; color: #e5484d;">June</span>');
    expect(saved).not.toContain("<blockquote");
    expect(saved).toContain("<th><p>Phase</p></th>");
    expect(saved).toContain("<td><p>$800,000</p></td>");
  });

  it("a reference page keeps code, marks kept only for pasting, and headings", () => {
    const saved = withoutAnchors(pasted(fixture("reference-page.html")).getHTML());
    expect(saved).toContain("<h2>Usage</h2>");
    expect(saved).toContain("<h5>Footnotes</h5>");
    expect(saved).toContain("<code>parse(text)</code>");
    expect(saved).toContain("H<sub>2</sub>O and x<sup>2</sup>");
    expect(saved).toContain("<s>Deprecated:</s>");
    expect(saved).toContain(
      '<pre><code class="language-js">const tree = parse(source);\n\nwalk(tree, (node) =&gt; {\n\tconsole.log(node.kind);\n});</code></pre>',
    );
    expect(saved).toContain("<hr>");
    expect(saved).toContain("First note<br>continued on a second line");
  });

  it("a word processor's page keeps listed fonts, palette colours and snapped spacing only", () => {
    const saved = withoutAnchors(pasted(fixture("word-document.html")).getHTML());
    expect(saved).toContain(
      '<p style="line-height: 1.15;"><span style="font-family: &quot;Courier New&quot;; color: #3e63dd;">Dear committee,</span></p>',
    );
    expect(saved).toContain(
      '<p style="line-height: 2;"><strong>Budget</strong> <em>summary</em> <u>attached</u>.</p>',
    );
    expect(saved).toContain('<p><span style="font-size: 11pt;">Regards,</span></p>');
    expect(saved).toContain("<p>Sam</p>");
  });
});
