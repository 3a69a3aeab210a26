import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeHost } from "../../../tests/support/fake-host.ts";
import { KeptFiles, keptFiles } from "./index.ts";

/** The host's kept-files folder in memory, with its name rule. */
function keptFolder(host: ReturnType<typeof fakeHost>) {
  const files = new Map<string, Uint8Array>();
  const sent: Headers[] = [];
  const valid = (name: unknown) =>
    typeof name === "string" && /^[A-Za-z0-9_-][A-Za-z0-9._-]{0,199}$/.test(name);
  const check = (dir: unknown, name?: unknown) => {
    if (!valid(dir)) throw `Not a kept file name: "${dir}"`;
    if (name !== undefined && !valid(name)) throw `Not a kept file name: "${name}"`;
  };
  host.handlers.set("kept_read", ({ dir, name }) => {
    check(dir, name);
    const bytes = files.get(`${dir}/${name}`);
    if (!bytes) throw "missing";
    return bytes;
  });
  host.handlers.set("kept_write", (_args, raw) => {
    if (!raw) throw "A kept file's bytes are sent raw";
    sent.push(raw.headers);
    const dir = raw.headers.get("x-dir");
    const name = raw.headers.get("x-name");
    if (!dir) throw "No x-dir header";
    if (!name) throw "No x-name header";
    if (raw.headers.get("content-type")?.startsWith("application/json"))
      throw "A kept file's bytes are sent raw";
    check(dir, name);
    files.set(`${dir}/${name}`, raw.body);
  });
  host.handlers.set("kept_remove", ({ dir, names }) => {
    check(dir);
    for (const name of names as string[]) {
      check(dir, name);
      files.delete(`${dir}/${name}`);
    }
  });
  host.handlers.set("kept_clear", ({ dir }) => {
    check(dir);
    for (const key of [...files.keys()]) if (key.startsWith(`${dir}/`)) files.delete(key);
  });
  return { files, sent };
}

describe("the kept-files bridge", () => {
  let host: ReturnType<typeof fakeHost>;
  let files: Map<string, Uint8Array>;
  let sent: Headers[];
  let warn: ReturnType<typeof vi.spyOn>;
  const kept = new KeptFiles("api-example");

  beforeEach(() => {
    host = fakeHost();
    ({ files, sent } = keptFolder(host));
    host.install();
    warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("keeps bytes raw in the service's folder and reads them back", async () => {
    const bytes = new Uint8Array([0, 1, 2, 255, 10, 13]);
    await kept.keep("doc-1.thumb.jpg", bytes);
    expect([...(files.get("api-example/doc-1.thumb.jpg") ?? [])]).toEqual([...bytes]);
    expect(sent.at(-1)?.get("content-type")).toBe("application/octet-stream");
    expect([...((await kept.read("doc-1.thumb.jpg")) ?? [])]).toEqual([...bytes]);
    expect(warn).not.toHaveBeenCalled();
  });

  it("a file never kept reads as null without a warning", async () => {
    expect(await kept.read("never-written")).toBeNull();
    expect(warn).not.toHaveBeenCalled();
  });

  it("any other read failure reads as null and names the file in a warning", async () => {
    host.handlers.set("kept_read", () => {
      throw "Permission denied";
    });
    expect(await kept.read("doc-1")).toBeNull();
    expect(warn).toHaveBeenCalledWith("Kept file doc-1 unreadable:", "Permission denied");
  });

  it("keep rejects with the host's text; write only warns", async () => {
    await expect(kept.keep("../escape", new Uint8Array([1]))).rejects.toBe(
      'Not a kept file name: "../escape"',
    );
    await expect(kept.write("../escape", new Uint8Array([1]))).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith(
      "Could not keep ../escape:",
      'Not a kept file name: "../escape"',
    );
    expect(files.size).toBe(0);
  });

  it("remove sends nothing for no names, and warns on failure", async () => {
    await kept.remove([]);
    expect(host.commands()).toEqual([]);
    await kept.write("a", new Uint8Array([1]));
    await kept.write("b", new Uint8Array([2]));
    await kept.remove(["a", "gone"]);
    expect([...files.keys()]).toEqual(["api-example/b"]);
    await kept.remove([".hidden"]);
    expect(warn).toHaveBeenCalledWith(
      "Could not remove kept files:",
      'Not a kept file name: ".hidden"',
    );
  });

  it("clear empties only this service's folder, and warns on failure", async () => {
    await kept.write("a", new Uint8Array([1]));
    files.set("other-service/a", new Uint8Array([9]));
    await kept.clear();
    expect([...files.keys()]).toEqual(["other-service/a"]);
    host.handlers.set("kept_clear", () => {
      throw "Device or resource busy";
    });
    await kept.clear();
    expect(warn).toHaveBeenCalledWith("Could not clear kept files:", "Device or resource busy");
  });
});

describe("where the bridge exists", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("is null in a plain browser", () => {
    vi.stubGlobal("window", {});
    expect(keptFiles()).toBeNull();
  });

  it("is bound to the configured service's slug in the desktop host", () => {
    fakeHost().install();
    // The configured service is http://127.0.0.1:8787 unless a build says otherwise.
    expect(keptFiles()?.dir).toBe("127-0-0-1-8787");
  });
});
