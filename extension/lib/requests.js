// What the extension accepts as a request, from the app's relay or from an allowed page, and
// what it makes of the relay's frames. Only web addresses are opened: a request may come from any
// program that can reach the extension, and other schemes (files, scripts, browser pages) are
// not the saved tabs of a Space.

/** Most tabs one request may open. */
export const MAX_TABS = 500;

// Errors go back over the relay, which takes small replies only: quoted values are cut short.
const QUOTED_CHARS = 100;
function quoted(value) {
  const text = JSON.stringify(value) ?? String(value);
  return text.length > QUOTED_CHARS ? `${text.slice(0, QUOTED_CHARS)}…` : text;
}

const isObject = (value) => typeof value === "object" && value !== null && !Array.isArray(value);

/** Whether the value is an http or https address. */
function isWebAddress(value) {
  if (typeof value !== "string") return false;
  let url;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  return url.protocol === "http:" || url.protocol === "https:";
}

function readUrls(values) {
  if (!Array.isArray(values) || values.length === 0) return { error: "no URLs to open" };
  if (values.length > MAX_TABS) return { error: `more than ${MAX_TABS} tabs` };
  const bad = values.find((value) => !isWebAddress(value));
  if (bad !== undefined) return { error: `not a web address: ${quoted(bad)}` };
  return { urls: values };
}

function readTabs(values) {
  if (!Array.isArray(values) || values.length === 0) return { error: "no tabs to open" };
  if (values.length > MAX_TABS) return { error: `more than ${MAX_TABS} tabs` };
  const tabs = [];
  for (const value of values) {
    if (!isObject(value)) return { error: "a tab is not an object" };
    if (!isWebAddress(value.url)) {
      return { error: `not a web address: ${quoted(value.url)}` };
    }
    const groupName = value.groupName ?? null;
    if (groupName !== null && typeof groupName !== "string") {
      return { error: "a tab's groupName is neither text nor null" };
    }
    tabs.push({ url: value.url, groupName });
  }
  return { tabs };
}

function readLink(value) {
  if (value === undefined || value === null) return { link: null };
  const named = (key) => typeof value[key] === "string" && value[key] !== "";
  if (!isObject(value) || !named("spaceId") || !named("windowId")) {
    return { error: "link needs a spaceId and a windowId" };
  }
  return { link: { spaceId: value.spaceId, windowId: value.windowId } };
}

/**
 * A request as the extension runs it: {type: "open-all", urls} or
 * {type: "open-general", tabs: [{url, groupName}], link}. Answers {request} or {error}.
 */
export function readRequest(message) {
  if (!isObject(message)) return { error: "a request is an object" };
  if (message.type === "open-all") {
    const read = readUrls(message.urls);
    return read.error ? read : { request: { type: "open-all", urls: read.urls } };
  }
  if (message.type === "open-general") {
    const tabs = readTabs(message.tabs);
    if (tabs.error) return tabs;
    const link = readLink(message.link);
    if (link.error) return link;
    return { request: { type: "open-general", tabs: tabs.tabs, link: link.link } };
  }
  return { error: `unknown request type ${quoted(message.type)}` };
}

/**
 * One text frame from the relay: {kind: "hello", secret}, {kind: "request", requestId, request}
 * or {kind: "request", requestId, error} (answered with ok false), or {kind: "ignored"} for
 * anything that cannot be answered.
 */
export function readRelayFrame(text) {
  let message;
  try {
    message = JSON.parse(text);
  } catch {
    return { kind: "ignored" };
  }
  if (!isObject(message)) return { kind: "ignored" };
  if (message.type === "trovek-hello") {
    return typeof message.secret === "string" && message.secret !== ""
      ? { kind: "hello", secret: message.secret }
      : { kind: "ignored" };
  }
  const { requestId } = message;
  if (!Number.isSafeInteger(requestId) || requestId < 0) return { kind: "ignored" };
  const read = readRequest(message);
  return read.error
    ? { kind: "request", requestId, error: read.error }
    : { kind: "request", requestId, request: read.request };
}
