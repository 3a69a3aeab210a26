// One run at a time: a call while a run goes on asks for one more run after it, and waits for
// the run that is going on.

export interface RerunOptions {
  /** Told what ended the runs early. */
  stopped(error: unknown): void;
  /** After the last run, however it ended. */
  settled?(): void;
}

/** Wraps `work` so that calls during a run make it run once more instead of twice at once. */
export function rerunning(work: () => Promise<void>, options: RerunOptions): () => Promise<void> {
  let running: Promise<void> | null = null;
  let again = false;
  const loop = async () => {
    try {
      do {
        again = false;
        await work();
      } while (again);
    } catch (error) {
      options.stopped(error);
    } finally {
      running = null;
      options.settled?.();
    }
  };
  return () => {
    if (running) {
      again = true;
      return running;
    }
    running = loop();
    return running;
  };
}
