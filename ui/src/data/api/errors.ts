/**
 * A failure from the service or from signed storage. `status` is absent when no
 * response arrived; `storage` marks a refusal by a signed storage target.
 */
export class ApiError extends Error {
  readonly status: number | undefined;
  readonly detail: string | null;
  /** The service's machine-readable reason (its answer's `code`), where it gives one. */
  readonly code: string | null;
  /** The service's JSON answer, for the members that go with a `code`. */
  readonly answer: Record<string, unknown>;
  readonly storage: boolean;

  constructor(
    message: string,
    options: {
      status?: number;
      detail?: string | null;
      answer?: Record<string, unknown>;
      storage?: boolean;
    } = {},
  ) {
    super(message);
    this.name = "ApiError";
    this.status = options.status;
    this.detail = options.detail ?? null;
    this.answer = options.answer ?? {};
    this.code = typeof this.answer["code"] === "string" ? this.answer["code"] : null;
    this.storage = options.storage ?? false;
  }
}

/** The HTTP status a failure carries, if any. */
export function statusOf(error: unknown): number | undefined {
  if (typeof error !== "object" || error === null || !("status" in error)) return undefined;
  const { status } = error as { status: unknown };
  return typeof status === "number" ? status : undefined;
}

/** A final answer: retrying the same change cannot succeed. */
export function isRefusal(error: unknown): boolean {
  const status = statusOf(error);
  if (status === undefined) return false;
  return status >= 400 && status <= 499 && status !== 401 && status !== 408 && status !== 429;
}

/** The service could not be reached or failed on its side; worth trying again later. */
export function isOffline(error: unknown): boolean {
  const status = statusOf(error);
  return status === undefined || status >= 500;
}

/** Deleting what is already gone on the service (404) is what was asked for: null. */
export async function goneIsDone(call: Promise<unknown>): Promise<unknown> {
  try {
    return await call;
  } catch (error) {
    if (statusOf(error) === 404) return null;
    throw error;
  }
}
