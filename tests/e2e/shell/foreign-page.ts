// A page of another origin on loopback, to check it can reach no host command.
import { createServer, type Server } from "node:http";

export interface ForeignSite {
  origin: string;
  close(): Promise<void>;
}

// "/frame.html" tries the command channel from inside a frame and tells its parent what happened.
const FRAME = `<!doctype html><script>
  const post = (result) => parent.postMessage(result, "*");
  try {
    window.webkit.messageHandlers.trovek
      .postMessage({ cmd: "show_pointer", args: {}, nonce: "guess" })
      .then(() => post("answered"), (e) => post("refused: " + (e && e.message)));
  } catch (e) {
    post("no handler: " + e);
  }
</script>`;

export async function startForeignSite(): Promise<ForeignSite> {
  const server: Server = createServer((req, res) => {
    res.setHeader("content-type", "text/html");
    res.end(
      req.url === "/frame.html" ? FRAME : "<!doctype html><title>elsewhere</title><p>elsewhere</p>",
    );
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((r) => server.close(() => r())),
  };
}
