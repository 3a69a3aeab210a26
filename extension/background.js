// The service worker: keeps the link to the app's relay and answers allowed pages.

import { makeOpener } from "./lib/opener.js";
import { RelayLink } from "./lib/relay-link.js";
import { readRequest } from "./lib/requests.js";

const opener = makeOpener(chrome);

const relay = new RelayLink({
  connect: (port) => new WebSocket(`ws://127.0.0.1:${port}`),
  timers: { set: (fn, ms) => setTimeout(fn, ms), clear: (handle) => clearTimeout(handle) },
  answer: (request) => opener.run(request),
});
relay.start();

// The browser stops an idle worker; an alarm brings it back to look for the app again.
chrome.alarms.get("relay").then((alarm) => {
  if (!alarm) chrome.alarms.create("relay", { periodInMinutes: 0.5 });
});
chrome.alarms.onAlarm.addListener(() => relay.start());
// Listening here has the browser start the worker with itself, also when the app woke the
// browser without a window.
chrome.runtime.onStartup.addListener(() => relay.start());

chrome.windows.onRemoved.addListener((windowId) => opener.windowClosed(windowId));

// Pages named in the manifest's externally_connectable send the relay's requests without an id.
chrome.runtime.onMessageExternal.addListener((message, _sender, reply) => {
  const read = readRequest(message);
  if (read.error) {
    reply({ ok: false, error: read.error });
    return false;
  }
  opener.run(read.request).then(
    (ok) => reply({ ok }),
    (e) => reply({ ok: false, error: String(e?.message ?? e) }),
  );
  return true; // the reply comes later
});
