import { ApiClient } from "../../src/data/api/client.ts";
import type { ApiClientOptions, SessionSource } from "../../src/data/api/transport.ts";

export const SIGNED_OUT: SessionSource = {
  accessToken: async () => null,
  refreshSession: async () => false,
  lastReportedToken: () => null,
};

/** A client as the desktop host makes it, pointed at a test server; options override. */
export function testClient(baseUrl: string, options: Partial<ApiClientOptions> = {}): ApiClient {
  return new ApiClient({
    baseUrl,
    webSocketBase: baseUrl.replace("http", "ws"),
    clientId: "desktop/0.3.7",
    originId: "origin-1",
    retryLimit: 0,
    session: SIGNED_OUT,
    sleep: async () => {},
    ...options,
  });
}
