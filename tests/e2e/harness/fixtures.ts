// What most end-to-end files share: the reference service and a desktop session with its own
// keyring, started once before the file's (or block's) tests and stopped after them.
import { afterAll, beforeAll } from "vitest";
import { startService, type Service } from "./service.ts";
import { startDesktopSession, type DesktopSession, type SessionOptions } from "./session.ts";

export interface Started {
  readonly service: Service;
  readonly desktop: DesktopSession;
}

/** Call inside a describe block (or at a file's top level); read the parts inside its tests.
 * The desktop session always has a keyring; `session` adds to that. */
export function serviceAndDesktop(session: SessionOptions = {}): Started {
  let service: Service | undefined;
  let desktop: DesktopSession | undefined;
  beforeAll(async () => {
    [service, desktop] = await Promise.all([
      startService(),
      startDesktopSession({ ...session, keyring: true }),
    ]);
  });
  afterAll(async () => {
    await desktop?.stop();
    await service?.stop();
  });
  const started = <T>(part: T | undefined, name: string): T => {
    if (part === undefined)
      throw new Error(`the ${name} is not started yet: read it inside a test`);
    return part;
  };
  return {
    get service() {
      return started(service, "service");
    },
    get desktop() {
      return started(desktop, "desktop session");
    },
  };
}
