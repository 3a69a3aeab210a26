/*
 * Builds the document-start script as one JavaScript string, with the window label and nonce
 * inserted as JSON literals, plus a one-line expression that pushes a host event into that
 * script's listener table. The script's invoke posts {cmd, args, nonce} to the message handler and
 * parses the reply text. on registers a listener and returns a function that removes it, dropping
 * the event's set once it is empty. The emitter that event_script calls runs each listener on a
 * copy of the set and logs any listener's exception without stopping the rest.
 */
#include "shell/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace trovek::shell {

std::string bridge_script(const std::string& label, const std::string& nonce) {
  // Values reach the script as JSON literals, never spliced as raw text.
  const std::string label_js = nlohmann::json(label).dump();
  const std::string nonce_js = nlohmann::json(nonce).dump();
  // The script returns early on any page outside the app's own origin, so such pages get neither
  // the handler reference nor the nonce; properties added with defineProperty are non-writable by
  // default, so the page cannot replace them. Captured clicks on target=_blank links with http(s),
  // mailto or tel addresses go to the plugin:shell|open command instead of opening in the view.
  return R"JS((() => {
  if (location.protocol !== "trovek:" || location.host !== "localhost") return;
  const handler = window.webkit.messageHandlers.trovek;
  const nonce = )JS" +
         nonce_js + R"JS(;
  const listeners = new Map();
  // Arguments and answers cross as JSON text: one string moves at once, where an object is
  // carried between the processes a property at a time.
  const { parse, stringify } = JSON;
  const invoke = (cmd, args) =>
    handler.postMessage({ cmd, args: stringify(args ?? {}), nonce }).then((text) => parse(text));
  const host = Object.freeze({
    label: )JS" +
         label_js + R"JS(,
    invoke,
    on(event, fn) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(fn);
      return () => {
        set.delete(fn);
        if (set.size === 0 && listeners.get(event) === set) listeners.delete(event);
      };
    },
  });
  Object.defineProperty(window, "__TROVEK__", { value: host });
  Object.defineProperty(window, "__TROVEK_EMIT__", {
    value: (event, payload) => {
      for (const fn of [...(listeners.get(event) ?? [])]) {
        try { fn(payload); } catch (e) { console.error(e); }
      }
    },
  });
  document.addEventListener("click", (e) => {
    if (e.defaultPrevented || !(e.target instanceof Element)) return;
    const a = e.target.closest("a[href]");
    if (!a || a.target !== "_blank") return;
    const href = a.href;
    if (!/^(https?:\/\/|mailto:|tel:)/i.test(href)) return;
    e.preventDefault();
    invoke("plugin:shell|open", { path: href }).catch((err) => console.warn("open failed:", err));
  }, true);
})();)JS";
}

std::string event_script(const std::string& event, const std::string& payload_json) {
  // payload_json is inserted verbatim and must already be valid JSON; the guard makes the
  // expression do nothing on pages where the bridge script returned early.
  return "window.__TROVEK_EMIT__ && window.__TROVEK_EMIT__(" + nlohmann::json(event).dump() + ", " +
         payload_json + ");";
}

}  // namespace trovek::shell
