// The note document's schema: the toolkit's stock nodes and marks with this app's attributes.
// Headings, strike and inline code exist only so pasted content keeps them: nothing typed makes
// them. Behaviours (keys, pagination, find) are separate extensions added by the editor.

import { Extension, getStyleProperty, Node, type AnyExtension } from "@tiptap/core";
import { Code } from "@tiptap/extension-code";
import { Heading } from "@tiptap/extension-heading";
import { Image } from "@tiptap/extension-image";
import { ListItem, OrderedList } from "@tiptap/extension-list";
import { Strike } from "@tiptap/extension-strike";
import { Subscript } from "@tiptap/extension-subscript";
import { Superscript } from "@tiptap/extension-superscript";
import { Table, TableCell, TableHeader, TableRow } from "@tiptap/extension-table";
import { TextAlign } from "@tiptap/extension-text-align";
import { Color, FontFamily, FontSize, TextStyle } from "@tiptap/extension-text-style";
import { StarterKit } from "@tiptap/starter-kit";
import {
  keptColour,
  keptFontFamily,
  keptFontSize,
  parseIndent,
  snapLineHeight,
} from "./html-forms.ts";
import { MAX_LIST_INDENT } from "./options.ts";

declare module "@tiptap/core" {
  interface Commands<ReturnType> {
    lineSpacing: {
      /** Sets the line spacing of every paragraph and heading in the selection (null: default). */
      setLineSpacing: (value: number | null) => ReturnType;
    };
  }
}

const NOTHING_TYPED = {
  addInputRules: () => [],
  addPasteRules: () => [],
  addKeyboardShortcuts: () => ({}),
};

const PastedHeading = Heading.extend(NOTHING_TYPED).configure({ levels: [1, 2, 3, 4, 5, 6] });
const PastedStrike = Strike.extend(NOTHING_TYPED);
const PastedCode = Code.extend(NOTHING_TYPED);

const IndentedListItem = ListItem.extend({
  addAttributes() {
    return {
      indent: {
        default: 0,
        keepOnSplit: true,
        parseHTML: (element) => parseIndent(element.getAttribute("data-indent")),
        renderHTML: ({ indent }: { indent: number }) =>
          indent > 0 ? { "data-indent": String(Math.min(indent, MAX_LIST_INDENT)) } : {},
      },
    };
  },
});

const ContinuedOrderedList = OrderedList.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      continues: {
        default: false,
        parseHTML: (element) => element.hasAttribute("data-continues"),
        renderHTML: ({ continues }: { continues: boolean }) =>
          continues ? { "data-continues": "" } : {},
      },
    };
  },
});

const LineSpacing = Extension.create({
  name: "lineSpacing",
  addGlobalAttributes() {
    return [
      {
        types: ["paragraph", "heading"],
        attributes: {
          lineHeight: {
            default: null,
            parseHTML: (element) => snapLineHeight(getStyleProperty(element, "line-height")),
            renderHTML: (attributes) =>
              attributes.lineHeight === null
                ? {}
                : { style: `line-height: ${attributes.lineHeight}` },
          },
        },
      },
    ];
  },
  addCommands() {
    return {
      setLineSpacing:
        (value) =>
        ({ commands }) =>
          ["paragraph", "heading"]
            .map((type) => commands.updateAttributes(type, { lineHeight: value }))
            .some(Boolean),
    };
  },
});

// The stock text-style attributes, read only when they hold one of the toolbar's values.
const keptTextStyle: Record<string, (element: HTMLElement) => string | null> = {
  fontFamily: (element) => keptFontFamily(getStyleProperty(element, "font-family")),
  fontSize: (element) => keptFontSize(getStyleProperty(element, "font-size")),
  color: (element) => keptColour(getStyleProperty(element, "color")),
};

function readingOnlyKept<T extends AnyExtension>(extension: T, attribute: string): T {
  return extension.extend({
    addGlobalAttributes() {
      return (this.parent?.() ?? []).map((global) => ({
        ...global,
        attributes: {
          [attribute]: { ...global.attributes[attribute], parseHTML: keptTextStyle[attribute] },
        },
      }));
    },
  }) as T;
}

// A span that carries none of the kept values adds no mark.
const KeptTextStyle = TextStyle.extend({
  parseHTML() {
    return [
      {
        tag: "span",
        consuming: false,
        getAttrs: (element) =>
          Object.values(keptTextStyle).some((read) => read(element) !== null) ? {} : false,
      },
    ];
  },
});

const SafeImage = Image.extend({
  parseHTML() {
    return [
      {
        tag: "img[src]",
        getAttrs: (element) => (/^https?:/i.test(element.getAttribute("src") ?? "") ? {} : false),
      },
    ];
  },
}).configure({ inline: false, allowBase64: false });

const CONFLICT_ATTRIBUTES = {
  mine: "data-mine",
  theirs: "data-theirs",
  mineAt: "data-mine-at",
  theirsAt: "data-theirs-at",
  by: "data-by",
  theirsBy: "data-theirs-by",
};

// A block the merging work writes into the document; kept here so no note loses one. Its
// attributes stay as the text they were written in.
export const MergeConflict = Node.create({
  name: "mergeConflict",
  group: "block",
  atom: true,
  selectable: false,
  draggable: false,
  addAttributes() {
    return Object.fromEntries(
      Object.entries(CONFLICT_ATTRIBUTES).map(([name, html]) => [
        name,
        {
          default: null,
          parseHTML: (element: HTMLElement) => element.getAttribute(html),
          renderHTML: (attributes: Record<string, string | null>) =>
            attributes[name] === null ? {} : { [html]: attributes[name] },
        },
      ]),
    );
  },
  parseHTML: () => [{ tag: "div[data-merge-conflict]" }],
  renderHTML: ({ HTMLAttributes }) => ["div", { "data-merge-conflict": "", ...HTMLAttributes }],
});

/** Every node and mark type of a note, with this app's attributes. */
export function noteSchemaExtensions(): AnyExtension[] {
  return [
    StarterKit.configure({
      blockquote: false,
      heading: false,
      strike: false,
      code: false,
      listItem: false,
      orderedList: false,
      trailingNode: false,
      link: { openOnClick: false, autolink: true },
      codeBlock: { enableTabIndentation: true, tabSize: 2 },
    }),
    PastedHeading,
    PastedStrike,
    PastedCode,
    IndentedListItem,
    ContinuedOrderedList,
    LineSpacing,
    TextAlign.configure({
      types: ["heading", "paragraph"],
      alignments: ["left", "center", "right"],
    }),
    KeptTextStyle,
    readingOnlyKept(FontFamily, "fontFamily"),
    readingOnlyKept(FontSize, "fontSize"),
    readingOnlyKept(Color, "color"),
    Subscript.extend({ excludes: "superscript" }),
    Superscript.extend({ excludes: "subscript" }),
    Table.configure({ resizable: false }),
    TableRow,
    TableCell,
    TableHeader,
    SafeImage,
    MergeConflict,
  ];
}
