// The extension's identifier is derived from its public key; the relay admits, and the web UI
// messages, the identifiers in identity.json, so each key must derive its identifier.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { describe, it } from "node:test";

const read = (name) => JSON.parse(readFileSync(new URL(`../${name}`, import.meta.url), "utf8"));
const identity = read("identity.json");

// SHA-256 of the DER key, its first 16 bytes in hex with the digits 0-f written as a-p.
function idOf(publicKey) {
  const hex = createHash("sha256")
    .update(Buffer.from(publicKey, "base64"))
    .digest("hex")
    .slice(0, 32);
  return [...hex].map((digit) => String.fromCharCode(97 + parseInt(digit, 16))).join("");
}

describe("the extension's identity", () => {
  it("has two identifiers, each 32 letters a-p, and a key for each", () => {
    assert.equal(identity.ids.length, 2);
    assert.equal(identity.publicKeys.length, 2);
    for (const id of identity.ids) assert.match(id, /^[a-p]{32}$/);
  });

  for (const i of [0, 1]) {
    it(`public key ${i} derives identifier ${i}`, () => {
      assert.equal(idOf(identity.publicKeys[i]), identity.ids[i]);
    });
  }

  it("maps the digest's hex digits to the letters a-p", () => {
    // SHA-256 of nothing begins e3b0c44298fc1c149afbf4c8996fb924.
    assert.equal(idOf(""), "odlameecjipmbmbejkplpemijjgpljce");
  });

  it("is loaded unpacked under the first identifier: the manifest's key is the first", () => {
    assert.equal(read("manifest.json").key, identity.publicKeys[0]);
  });

  it("ships no private key", () => {
    const pemHeader = new RegExp(["PRIVATE", "KEY-----"].join(" ")); // not this file's own text
    const folder = new URL("../", import.meta.url);
    for (const file of readdirSync(folder, { recursive: true })) {
      assert.doesNotMatch(file, /\.pem$/);
      const path = new URL(file, folder);
      if (statSync(path).isFile()) assert.doesNotMatch(readFileSync(path, "utf8"), pemHeader);
    }
  });
});
