import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { MAX_TABS, readRelayFrame, readRequest } from "../lib/requests.js";

const tab = (url, groupName = null) => ({ url, groupName });
const many = (n) => Array.from({ length: n }, (_, i) => `https://example.com/${i}`);

describe("requests", () => {
  const accepted = [
    [
      "open-all with web addresses",
      { type: "open-all", urls: ["https://a.example/", "http://127.0.0.1:9/x?q=1"] },
      { type: "open-all", urls: ["https://a.example/", "http://127.0.0.1:9/x?q=1"] },
    ],
    ["open-all at the tab limit", { type: "open-all", urls: many(MAX_TABS) }, null],
    [
      "open-general with groups, a missing groupName and a link",
      {
        type: "open-general",
        tabs: [tab("https://a.example/", "Reading"), { url: "https://b.example/" }],
        link: { spaceId: "s1", windowId: "w1" },
        requestId: 4,
      },
      {
        type: "open-general",
        tabs: [tab("https://a.example/", "Reading"), tab("https://b.example/")],
        link: { spaceId: "s1", windowId: "w1" },
      },
    ],
    [
      "open-general without a link",
      { type: "open-general", tabs: [tab("https://a.example/")] },
      { type: "open-general", tabs: [tab("https://a.example/")], link: null },
    ],
  ];
  for (const [name, message, expected] of accepted) {
    it(`accepts ${name}`, () => {
      const read = readRequest(message);
      assert.equal(read.error, undefined);
      if (expected) assert.deepEqual(read.request, expected);
    });
  }

  const refused = [
    ["not an object", ["open-all"], /an object/],
    ["an unknown type", { type: "close-all" }, /unknown request type "close-all"/],
    ["open-all without URLs", { type: "open-all", urls: [] }, /no URLs/],
    ["open-all with URLs not a list", { type: "open-all", urls: "https://a.example/" }, /no URLs/],
    ["open-all over the tab limit", { type: "open-all", urls: many(MAX_TABS + 1) }, /more than/],
    ["a script address", { type: "open-all", urls: ["javascript:alert(1)"] }, /not a web address/],
    ["a file address", { type: "open-all", urls: ["file:///etc/passwd"] }, /not a web address/],
    ["a browser page", { type: "open-all", urls: ["chrome://settings"] }, /not a web address/],
    ["text that is no URL", { type: "open-all", urls: ["example.com"] }, /not a web address/],
    ["a URL that is not text", { type: "open-all", urls: [42] }, /not a web address: 42$/],
    ["a missing URL", { type: "open-general", tabs: [{}] }, /not a web address: undefined$/],
    [
      "a long address, quoted only in part",
      { type: "open-all", urls: [`file:///${"x".repeat(100_000)}`] },
      /^not a web address: "file:\/\/\/x{91}…$/,
    ],
    ["open-general without tabs", { type: "open-general", tabs: [] }, /no tabs/],
    [
      "a tab that is not an object",
      { type: "open-general", tabs: ["https://a/"] },
      /not an object/,
    ],
    [
      "a tab with a data address",
      { type: "open-general", tabs: [tab("data:text/html,hi")] },
      /not a web address/,
    ],
    [
      "a groupName that is a number",
      { type: "open-general", tabs: [tab("https://a.example/", 3)] },
      /groupName/,
    ],
    [
      "a link without a windowId",
      { type: "open-general", tabs: [tab("https://a.example/")], link: { spaceId: "s" } },
      /link needs/,
    ],
    [
      "a link with an empty spaceId",
      {
        type: "open-general",
        tabs: [tab("https://a.example/")],
        link: { spaceId: "", windowId: "w" },
      },
      /link needs/,
    ],
    [
      "a link that is a list",
      { type: "open-general", tabs: [tab("https://a.example/")], link: ["s", "w"] },
      /link needs/,
    ],
  ];
  for (const [name, message, error] of refused) {
    it(`refuses ${name}`, () => {
      const read = readRequest(message);
      assert.equal(read.request, undefined);
      assert.match(read.error, error);
    });
  }
});

describe("relay frames", () => {
  const cases = [
    ["the hello", { type: "trovek-hello", secret: "s3cret" }, { kind: "hello", secret: "s3cret" }],
    ["a hello without a secret", { type: "trovek-hello" }, { kind: "ignored" }],
    ["a hello with an empty secret", { type: "trovek-hello", secret: "" }, { kind: "ignored" }],
    [
      "a request",
      { type: "open-all", urls: ["https://a.example/"], requestId: 0 },
      {
        kind: "request",
        requestId: 0,
        request: { type: "open-all", urls: ["https://a.example/"] },
      },
    ],
    [
      "a bad request, still answered",
      { type: "open-all", urls: ["ftp://a.example/"], requestId: 7 },
      { kind: "request", requestId: 7, error: 'not a web address: "ftp://a.example/"' },
    ],
    ["a request without an id", { type: "open-all", urls: ["https://a/"] }, { kind: "ignored" }],
    [
      "an id as text",
      { type: "open-all", urls: ["https://a/"], requestId: "0" },
      { kind: "ignored" },
    ],
    [
      "a negative id",
      { type: "open-all", urls: ["https://a/"], requestId: -1 },
      { kind: "ignored" },
    ],
    [
      "a fractional id",
      { type: "open-all", urls: ["https://a/"], requestId: 1.5 },
      { kind: "ignored" },
    ],
    ["a list", [1, 2], { kind: "ignored" }],
    ["null", null, { kind: "ignored" }],
  ];
  for (const [name, message, expected] of cases) {
    it(`reads ${name}`, () => {
      assert.deepEqual(readRelayFrame(JSON.stringify(message)), expected);
    });
  }

  it("ignores text that is not JSON", () => {
    assert.deepEqual(readRelayFrame("{not json"), { kind: "ignored" });
  });
});
