// The HTTP side of ApiClient: credentials, client identification, retries, one token
// refresh, uniform errors and the outdated state.

import { Value, type Observable } from "../../lib/observable.ts";
import { ApiError } from "./errors.ts";

/** What the client needs from the auth session. */
export interface SessionSource {
  /** The current access token (refreshed when expired), or null when signed out. */
  accessToken(): Promise<string | null>;
  /** Asks for a new session after a 401; true when one was obtained. */
  refreshSession(): Promise<boolean>;
  /** The token most recently announced by the auth client, for requests that cannot wait. */
  lastReportedToken(): string | null;
}

export interface ApiClientOptions {
  baseUrl: string;
  /** The live socket's base URL. */
  webSocketBase: string;
  clientId: string | null;
  originId: string;
  /** How many times a request without a response is tried again. */
  retryLimit: number;
  session: SessionSource;
  fetch?: typeof fetch;
  sleep?: (ms: number) => Promise<void>;
  WebSocket?: typeof WebSocket;
  /** Storage uploads with progress; null (or none in this runtime) puts with fetch instead. */
  XMLHttpRequest?: typeof XMLHttpRequest | null;
}

/** Set once the service has declared this build too old. */
export interface Outdated {
  url: string | null;
}

/** A signed storage target handed out by the service. */
export interface StorageTarget {
  url: string;
  headers?: Record<string, string>;
}

const RETRY_STEP_MS = 300;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class ApiTransport {
  readonly baseUrl: string;
  readonly webSocketBase: string;
  readonly clientId: string | null;
  readonly originId: string;
  readonly #retryLimit: number;
  readonly #session: SessionSource;
  readonly #fetch: typeof fetch;
  readonly #sleep: (ms: number) => Promise<void>;
  readonly #WebSocket: typeof WebSocket | undefined;
  readonly #XMLHttpRequest: typeof XMLHttpRequest | undefined;
  readonly #outdated = new Value<Outdated | null>(null);

  constructor(options: ApiClientOptions) {
    this.baseUrl = options.baseUrl;
    this.webSocketBase = options.webSocketBase;
    this.clientId = options.clientId;
    this.originId = options.originId;
    this.#retryLimit = options.retryLimit;
    this.#session = options.session;
    this.#fetch = options.fetch ?? ((input, init) => globalThis.fetch(input, init));
    this.#sleep = options.sleep ?? sleep;
    this.#WebSocket = options.WebSocket ?? globalThis.WebSocket;
    this.#XMLHttpRequest =
      options.XMLHttpRequest === null
        ? undefined
        : (options.XMLHttpRequest ?? globalThis.XMLHttpRequest);
  }

  /** Null, or `{url}` once the service answered 503 with `update_required`. */
  get outdated(): Observable<Outdated | null> {
    return this.#outdated;
  }

  /** Runs the listener at once when already outdated, otherwise when that happens. */
  onOutdated(listener: (state: Outdated) => void): () => void {
    const now = this.#outdated.get();
    if (now) {
      listener(now);
      return () => {};
    }
    return this.#outdated.subscribe((state) => {
      if (state) listener(state);
    });
  }

  /** One exchange with the service: retries while no response arrives, refreshes once on 401. */
  request(path: string, init: RequestInit = {}): Promise<Response> {
    return this.#send(path, init, 0, false);
  }

  async #send(
    path: string,
    init: RequestInit,
    attempt: number,
    refreshed: boolean,
  ): Promise<Response> {
    const headers = new Headers();
    const token = await this.#session.accessToken();
    if (token) headers.set("Authorization", `Bearer ${token}`);
    if (this.clientId) headers.set("X-Trovek-Client", this.clientId);
    new Headers(init.headers).forEach((value, name) => headers.set(name, value));

    let response: Response;
    try {
      response = await this.#fetch(this.baseUrl + path, { ...init, headers, cache: "no-store" });
    } catch (failure) {
      if (attempt >= this.#retryLimit || init.signal?.aborted) throw failure;
      await this.#sleep(RETRY_STEP_MS * (attempt + 1));
      return this.#send(path, init, attempt + 1, refreshed);
    }

    if (response.status === 401 && !refreshed && (await this.#session.refreshSession())) {
      return this.#send(path, init, attempt, true);
    }
    if (!response.ok) throw await this.#failure(response);
    return response;
  }

  async #failure(response: Response): Promise<ApiError> {
    let body: unknown = null;
    try {
      body = JSON.parse(await response.text());
    } catch {
      // Not JSON (an HTML error page, an empty body): no detail.
    }
    const fields =
      typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
    const detail = typeof fields["detail"] === "string" ? fields["detail"] : null;
    if (response.status === 503 && fields["update_required"] === true && !this.#outdated.get()) {
      const url = fields["update_url"];
      this.#outdated.set({ url: typeof url === "string" ? url : null });
    }
    return new ApiError(detail ?? `${response.status} ${response.statusText}`.trim(), {
      status: response.status,
      detail,
      answer: fields,
    });
  }

  /** Sends `body` as JSON text and answers the parsed JSON, or null for 204. */
  async json<T>(method: string, path: string, body?: unknown, init: RequestInit = {}): Promise<T> {
    const headers = new Headers(init.headers);
    const request: RequestInit = { ...init, method, headers };
    if (body !== undefined) {
      headers.set("Content-Type", "application/json");
      request.body = JSON.stringify(body);
    }
    return readJson<T>(await this.request(path, request));
  }

  get<T>(path: string): Promise<T> {
    return this.json<T>("GET", path);
  }

  post<T>(path: string, body?: unknown): Promise<T> {
    return this.json<T>("POST", path, body);
  }

  put<T>(path: string, body?: unknown): Promise<T> {
    return this.json<T>("PUT", path, body);
  }

  patch<T>(path: string, body?: unknown, init: RequestInit = {}): Promise<T> {
    return this.json<T>("PATCH", path, body, init);
  }

  del<T>(path: string): Promise<T> {
    return this.json<T>("DELETE", path);
  }

  /**
   * Saves a note while the page is being hidden: one keep-alive PATCH that may outlive
   * the page, with the last reported token since no lookup can wait now. Every failure
   * is ignored.
   */
  patchNoteOnLeave(noteId: string, fields: Record<string, unknown>): void {
    try {
      const headers: Record<string, string> = { "Content-Type": "application/json" };
      const token = this.#session.lastReportedToken();
      if (token) headers["Authorization"] = `Bearer ${token}`;
      if (this.clientId) headers["X-Trovek-Client"] = this.clientId;
      this.#fetch(`${this.baseUrl}/notes/${noteId}`, {
        method: "PATCH",
        keepalive: true,
        headers,
        body: JSON.stringify({ ...fields, origin: this.originId }),
      }).catch(() => {});
    } catch {
      // The page is going away; nothing can be done about it here.
    }
  }

  /** The live path of this page. */
  get livePath(): string {
    return `/live?origin=${encodeURIComponent(this.originId)}`;
  }

  /** Opens the live socket; the token travels in the handshake as a subprotocol value. */
  openLive(path: string, token: string | null): WebSocket {
    if (!this.#WebSocket) throw new Error("WebSocket is not available here");
    let url = this.webSocketBase + path;
    if (this.clientId) {
      url += `${path.includes("?") ? "&" : "?"}client=${encodeURIComponent(this.clientId)}`;
    }
    return token ? new this.#WebSocket(url, ["trovek.bearer", token]) : new this.#WebSocket(url);
  }

  /**
   * PUTs bytes to a signed storage target, reporting bytes sent as they go. Without
   * XMLHttpRequest (Node: tests and tools) it PUTs with fetch and reports no progress.
   */
  storagePut(
    target: StorageTarget,
    bytes: Blob | ArrayBuffer | Uint8Array<ArrayBuffer>,
    onProgress?: (sent: number) => void,
  ): Promise<void> {
    const Xhr = this.#XMLHttpRequest;
    if (!Xhr) return this.#putWithFetch(target, bytes);
    return new Promise((resolve, reject) => {
      const xhr = new Xhr();
      xhr.open("PUT", target.url);
      for (const [name, value] of Object.entries(target.headers ?? {})) {
        xhr.setRequestHeader(name, value);
      }
      if (onProgress) xhr.upload.onprogress = (event) => onProgress(event.loaded);
      xhr.onload = () => {
        if (xhr.status >= 200 && xhr.status <= 299) resolve();
        else reject(storageRefusal(xhr.status));
      };
      xhr.onerror = xhr.onabort = xhr.ontimeout = () => reject(uploadCutOff());
      xhr.send(bytes);
    });
  }

  async #putWithFetch(
    target: StorageTarget,
    bytes: Blob | ArrayBuffer | Uint8Array<ArrayBuffer>,
  ): Promise<void> {
    let response: Response;
    try {
      response = await this.#fetch(target.url, {
        method: "PUT",
        headers: target.headers ?? {},
        body: bytes,
      });
      await response.arrayBuffer();
    } catch {
      throw uploadCutOff();
    }
    if (!response.ok) throw storageRefusal(response.status);
  }
}

function storageRefusal(status: number): ApiError {
  return new ApiError(`Storage refused the upload (${status})`, { status, storage: true });
}

function uploadCutOff(): ApiError {
  return new ApiError("The upload was cut off");
}

/** The parsed JSON body, or null for 204. */
export async function readJson<T>(response: Response): Promise<T> {
  if (response.status === 204) return null as T;
  return JSON.parse(await response.text()) as T;
}
