// A small W3C WebDriver client: just the commands the tests use.
export class WebDriverError extends Error {
  constructor(
    readonly error: string,
    message: string,
  ) {
    super(`${error}: ${message}`);
  }
}

export class Session {
  constructor(
    readonly base: string,
    readonly id: string,
  ) {}

  private async call(method: string, path: string, body?: unknown): Promise<any> {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: body === undefined ? undefined : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await response.json()) as { value: any };
    if (!response.ok) throw new WebDriverError(json.value?.error, json.value?.message);
    return json.value;
  }

  // How long a script of `run` may take before WebDriver gives up on it.
  setScriptTimeout(ms: number): Promise<void> {
    return this.call("POST", "/timeouts", { script: ms });
  }
  url(): Promise<string> {
    return this.call("GET", "/url");
  }
  navigate(url: string): Promise<void> {
    return this.call("POST", "/url", { url });
  }
  // Runs `body` as an async function in the page; its return value comes back.
  run<T = any>(body: string, ...args: unknown[]): Promise<T> {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e && e.message !== undefined ? e.message : e) }));`;
    return this.call("POST", "/execute/async", { script, args }).then((r) => {
      if (!r.ok) throw new Error(r.error);
      return r.value as T;
    });
  }
  // Each top-level browsing context (each window's page) has a handle; commands go to the current one.
  windowHandle(): Promise<string> {
    return this.call("GET", "/window");
  }
  windowHandles(): Promise<string[]> {
    return this.call("GET", "/window/handles");
  }
  switchToWindow(handle: string): Promise<void> {
    return this.call("POST", "/window", { handle });
  }
  async find(css: string): Promise<string> {
    const found = await this.call("POST", "/element", { using: "css selector", value: css });
    return found["element-6066-11e4-a52e-4f735466cecf"];
  }
  async exists(css: string): Promise<boolean> {
    const found = await this.call("POST", "/elements", { using: "css selector", value: css });
    return found.length > 0;
  }
  click(element: string): Promise<void> {
    return this.call("POST", `/element/${element}/click`, {});
  }
  // Types into an element as the keyboard would, after focusing it.
  type(element: string, text: string): Promise<void> {
    return this.call("POST", `/element/${element}/value`, { text });
  }
  // A W3C action sequence: real pointer and key events, delivered through the toolkit.
  async perform(actions: object[]): Promise<void> {
    await this.hold(actions);
    await this.call("DELETE", "/actions");
  }
  // The same, leaving pressed buttons down for a later `perform` to release.
  async hold(actions: object[]): Promise<void> {
    await this.call("POST", "/actions", { actions });
  }
  text(element: string): Promise<string> {
    return this.call("GET", `/element/${element}/text`);
  }
  async close() {
    await fetch(`${this.base}/session/${this.id}`, { method: "DELETE" }).catch(() => undefined);
  }
}

export async function newSession(base: string, capabilities: object): Promise<Session> {
  const response = await fetch(`${base}/session`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ capabilities: { alwaysMatch: capabilities } }),
  });
  const json = (await response.json()) as { value: any };
  if (!response.ok) throw new WebDriverError(json.value?.error, json.value?.message);
  return new Session(base, json.value.sessionId);
}
