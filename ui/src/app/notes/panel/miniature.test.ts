// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { cleanMiniature, isScriptUrl, MINIATURE_TEXT_LIMIT, miniatureOf } from "./miniature.ts";

function shown(html: string): HTMLElement {
  const box = document.createElement("div");
  box.innerHTML = cleanMiniature(html);
  return box;
}

describe("cleaning a note for its miniature", () => {
  it.each([
    "script",
    "style",
    "iframe",
    "object",
    "embed",
    "link",
    "meta",
    "form",
    "input",
    "button",
    "textarea",
    "select",
  ])("removes %s elements", (tag) => {
    const box = shown(`<p>kept</p><${tag}>x</${tag}><p>also</p>`);
    expect(box.querySelector(tag)).toBeNull();
    expect([...box.querySelectorAll("p")].map((p) => p.textContent)).toEqual(["kept", "also"]);
  });

  it("removes event handler attributes, whatever their case", () => {
    const box = shown(
      '<p onclick="a()" ONMOUSEOVER="b()" class="x">t</p><img src="i.png" onerror="c()">',
    );
    expect(box.innerHTML).not.toMatch(/on\w+=/i);
    expect(box.querySelector("p")?.className).toBe("x");
  });

  it.each<[string, boolean]>([
    ["javascript:alert(1)", true],
    ["  JavaScript:alert(1)", true],
    ["java\tscript:alert(1)", true],
    ["\u0001javascript:alert(1)", true],
    ["vbscript:msgbox", true],
    ["https://example.com/javascript:x", false],
    ["notes/javascript.png", false],
    ["data:image/png;base64,AAAA", false],
  ])("%j runs script: %s", (url, runs) => {
    expect(isScriptUrl(url)).toBe(runs);
  });

  it("removes href, src and xlink:href attributes holding script URLs and keeps others", () => {
    const box = shown(
      '<p><a href=" javascript:x()">bad</a><a href="https://example.com">good</a></p>' +
        '<img src="JAVASCRIPT:x()"><svg><a xlink:href="javascript:x()"><text>t</text></a></svg>',
    );
    const links = box.querySelectorAll("a");
    expect(links[0]?.hasAttribute("href")).toBe(false);
    expect(links[1]?.getAttribute("href")).toBe("https://example.com");
    expect(box.querySelector("img")?.hasAttribute("src")).toBe(false);
    expect(box.innerHTML).not.toMatch(/javascript/i);
  });

  it("keeps the first 10,000 characters of text and nothing after them", () => {
    const long = "a".repeat(MINIATURE_TEXT_LIMIT - 5);
    const box = shown(`<p>${long}</p><p>0123456789</p><p>later</p>`);
    expect(box.textContent).toBe(`${long}01234`);
    expect(box.querySelectorAll("p")).toHaveLength(2);
  });

  it("shows the beginning of one paragraph longer than the limit", () => {
    const box = shown(`<p>${"b".repeat(MINIATURE_TEXT_LIMIT * 2)}</p>`);
    expect(box.textContent).toHaveLength(MINIATURE_TEXT_LIMIT);
  });

  it("walks a list item by item, dropping the items past the limit", () => {
    const item = "c".repeat(MINIATURE_TEXT_LIMIT / 4);
    const items = Array.from({ length: 6 }, () => `<li><p>${item}</p></li>`).join("");
    const box = shown(`<ol>${items}</ol><p>after</p>`);
    expect(box.querySelectorAll("li")).toHaveLength(4);
    expect(box.querySelectorAll("p")).toHaveLength(4);
  });

  it("loads images lazily and gives empty paragraphs and headings a line break", () => {
    const box = shown('<p></p><h2>\uFEFF</h2><p>text</p><p><img src="i.png"></p>');
    expect(box.querySelector("img")?.getAttribute("loading")).toBe("lazy");
    expect([...box.querySelectorAll("p, h2")].map((el) => el.innerHTML)).toEqual([
      "<br>",
      "\uFEFF<br>",
      "text",
      '<img src="i.png" loading="lazy">',
    ]);
  });

  it("numbers ordered lists by level as the editor does", () => {
    const box = shown(
      '<ol start="3"><li>a</li><li data-indent="1">a.i</li><li data-indent="1">a.ii</li>' +
        '<li>b</li><li data-indent="1">b.i</li></ol><p>gap</p>' +
        '<ol data-continues=""><li>c</li></ol><ol><li>fresh</li></ol>',
    );
    const items = [...box.querySelectorAll("li")];
    expect(items.map((li) => li.getAttribute("value"))).toEqual([
      "3",
      "1",
      "2",
      "4",
      "1",
      "5",
      "1",
    ]);
    expect(items.map((li) => li.style.listStyleType)).toEqual([
      "decimal",
      "lower-alpha",
      "lower-alpha",
      "decimal",
      "lower-alpha",
      "decimal",
      "decimal",
    ]);
  });

  it("sizes list markers as the item's first text", () => {
    const box = shown(
      '<ul><li><p><span style="font-size: 24pt">big</span></p></li><li>plain</li></ul>',
    );
    const [big, plain] = [...box.querySelectorAll("li")];
    expect(big?.style.getPropertyValue("--marker-size")).toBe("24pt");
    expect(plain?.style.getPropertyValue("--marker-size")).toBe("");
  });

  it("cleans a note again only when its HTML changed", () => {
    const first = miniatureOf("n", "<p>one</p>");
    expect(miniatureOf("n", "<p>one</p>")).toBe(first);
    expect(miniatureOf("n", "<p>two</p>")).toBe("<p>two</p>");
  });
});
