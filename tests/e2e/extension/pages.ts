// Web pages for the browser to open, served on a loopback address the test picks: each path
// answers a small page titled by the path, and every path asked for is recorded.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";

export class Pages {
  /** The paths asked for, in order (the browser's favicon requests left out). */
  readonly asked: string[] = [];
  origin = "";
  private readonly server = createServer((request, response) => {
    const where = request.url ?? "/";
    if (where !== "/favicon.ico") this.asked.push(where);
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    response.end(`<!doctype html><title>${where.replace(/[<&]/g, "")}</title><p>A test page.`);
  });

  static async start(host = "127.0.0.1"): Promise<Pages> {
    const pages = new Pages();
    await new Promise<void>((resolve, reject) => {
      pages.server.once("error", reject);
      pages.server.listen(0, host, resolve);
    });
    pages.origin = `http://${host}:${(pages.server.address() as AddressInfo).port}`;
    return pages;
  }

  url(name: string): string {
    return `${this.origin}/${name}`;
  }

  stop(): Promise<void> {
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}
