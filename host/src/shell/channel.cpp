/*
 * Connects WebKit's two entry points to the command router. A script message is checked against
 * the window's own page and nonce, then its cmd and JSON-text args are read, and the router's
 * outcome returns through a reply kept alive by a shared PendingReply. A scheme request under the
 * raw prefix is checked for view, origin and POST. Its headers are then copied, its body read
 * asynchronously by BodyReader, and the call dispatched, with the outcome written back as an HTTP
 * response. Any other scheme path is served from the embedded asset table.
 */
#include "shell/channel.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "log/log.hpp"
#include "shell/bridge_script.hpp"
#include "shell/shell.hpp"

namespace trovek::shell {
namespace {

const auto& logger() {
  static const auto l = log::get("app_lib");
  return l;
}

constexpr const char* kNotOwnPage = "host commands are only answered for the app's own pages";

// ---- JSON commands ----------------------------------------------------------------------------

// Holds the reply (and the context its value must be built in) until the command answers.
struct PendingReply {
  // Takes its own references on the reply and context and releases them in the destructor, so both
  // live until the last shared_ptr copy held by the router's callback is gone; copying is deleted
  // so each reference is released once.
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// An answer as JSON text. Text that is not UTF-8 (a column SQLite holds as such) arrives with
// U+FFFD in place of the bytes that are not, rather than failing the answer.
std::string json_text(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The page parses the text itself (see the bridge script).
JSCValue* to_script_value(JSCContext* context, const Json& json) {
  return jsc_value_new_string(context, json_text(json).c_str());
}

void answer(const std::shared_ptr<PendingReply>& pending, const Outcome& outcome) {
  if (const auto* failure = std::get_if<Failure>(&outcome)) {
    webkit_script_message_reply_return_error_message(pending->reply, failure->message.c_str());
    return;
  }
  // A Raw outcome carries bytes rather than JSON and cannot cross this channel, so it becomes an
  // error pointing the page to the scheme path.
  if (std::holds_alternative<Raw>(outcome)) {
    webkit_script_message_reply_return_error_message(
        pending->reply, "this command answers raw bytes: call it through the raw channel");
    return;
  }
  JSCValue* value = to_script_value(pending->context, std::get<Json>(outcome));
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
}

struct GFree {
  void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFree>;

// The string property `name` of a command message as JavaScriptCore hands it over, or null when
// it is missing or no string.
GText text_property(JSCValue* message, const char* name) {
  JSCValue* value = jsc_value_object_get_property(message, name);
  // Any non-string value, including undefined for a missing property, gives a null GText; the
  // property value's own reference is dropped either way.
  GText text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  g_object_unref(value);
  return text;
}

std::optional<std::string> string_property(JSCValue* message, const char* name) {
  const GText text = text_property(message, name);
  return text ? std::optional<std::string>(text.get()) : std::nullopt;
}

// ---- scheme -----------------------------------------------------------------------------------

void finish(WebKitURISchemeRequest* request, guint status, const std::string& content_type,
            std::string body) {
  // The body moves to the heap and GBytes deletes it through the free callback, so the buffer
  // lives as long as the bytes object that the stream reads from.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_asset(Shell& shell, WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  try {
    // A null path is served as the root, which the asset table maps to the index page.
    auto asset = shell.config().assets->serve(path != nullptr ? path : "/");
    if (!asset) {
      finish(request, 404, "text/plain; charset=utf-8", "not found");
      return;
    }
    finish(request, 200, asset->content_type, std::move(asset->bytes));
  } catch (const std::exception& e) {
    TROVEK_ERROR(logger(), "serving {} failed: {}", path, e.what());
    finish(request, 500, "text/plain; charset=utf-8", e.what());
  }
}

// Reads the request body on the main loop without blocking it, then calls `done` with the bytes
// and, when reading stopped early, why.
struct BodyReader {
  using Done = std::function<void(std::string, std::optional<std::string>)>;
  GInputStream* stream;
  std::string body;
  Done done;
  // Reads 1 MiB at a time: a 3 MiB body takes three reads that return data, then a fourth that
  // returns an empty chunk and ends the read.
  static constexpr gsize kChunk = 1 << 20;

  static void start(GInputStream* stream, Done done) {
    if (stream == nullptr) {
      done({}, std::nullopt);
      return;
    }
    // The reader owns itself: it is allocated here and deleted in on_read after done runs, and it
    // holds its own reference on the stream until then.
    auto* reader = new BodyReader{G_INPUT_STREAM(g_object_ref(stream)), {}, std::move(done)};
    reader->next();
  }
  void next() {
    g_input_stream_read_bytes_async(stream, kChunk, G_PRIORITY_DEFAULT, nullptr, on_read, this);
  }
  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<BodyReader*>(data);
    GError* error = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    // A non-empty chunk is appended and the next read scheduled; an empty chunk marks the end of
    // the stream and a null chunk an error, and either one finishes the read.
    if (chunk != nullptr && g_bytes_get_size(chunk) > 0) {
      gsize size = 0;
      const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
      self->body.append(bytes, size);
      g_bytes_unref(chunk);
      self->next();
      return;
    }
    if (chunk != nullptr) g_bytes_unref(chunk);
    std::optional<std::string> failure;
    if (error != nullptr) {
      failure = error->message;
      g_error_free(error);
    }
    // done gets whatever was read so far even after an error, with the message alongside; the body
    // is moved out before self is deleted.
    self->done(std::move(self->body), std::move(failure));
    g_object_unref(self->stream);
    delete self;
  }
};

std::string lower(std::string s) {
  // Taking unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

void run_raw_command(Shell& shell, WebKitURISchemeRequest* request, const char* path) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  Window* window = view != nullptr ? shell.window_for_view(view) : nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin =
      headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  // The view must show our page, and the request must come from our origin (not from a frame of
  // another origin inside it).
  if (window == nullptr || !window->shows_own_page() ||
      (origin != nullptr && std::strcmp(origin, kOwnOrigin) != 0)) {
    finish(request, 403, "text/plain; charset=utf-8", kNotOwnPage);
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::strcmp(method, "POST") != 0) {
    finish(request, 405, "text/plain; charset=utf-8", "raw commands are sent with POST");
    return;
  }

  auto call = std::make_shared<Call>();
  // The command is whatever follows the prefix, e.g. "/__ipc/x" gives "x"; handle_scheme_request
  // has already matched the prefix.
  call->command = path + std::strlen(kRawCommandPrefix);
  call->window = window->label();
  if (headers != nullptr) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          // Names are lower-cased so lookups such as "content-type" and "content-length" match
          // whatever case the page sent; a repeated header keeps its last value.
          static_cast<Call*>(data)->headers[lower(name)] = value;
        },
        call.get());
  }

  // The extra reference keeps the request alive across the asynchronous body read and dispatch;
  // each path that finishes the request drops it once.
  g_object_ref(request);
  BodyReader::start(
      webkit_uri_scheme_request_get_http_body(request),
      [&shell, call, request](std::string body, std::optional<std::string> error) {
        call->body = std::move(body);
        call->body_error = std::move(error);
        const auto type = call->headers.find("content-type");
        // Only JSON bodies are parsed into args; any other content type leaves args unset and the
        // body for the command to read.
        if (type != call->headers.end() && type->second.starts_with("application/json")) {
          // Arguments are never read from part of a body; a raw body is refused where it is read.
          std::optional<std::string> refusal = incomplete_body(*call);
          if (!refusal) {
            // Parsing without exceptions marks bad input as discarded instead of throwing out of a
            // main-loop callback.
            call->args = Json::parse(*call->body, nullptr, false);
            if (call->args.is_discarded()) refusal = "the arguments are not valid JSON";
          }
          if (refusal) {
            finish(request, 400, "text/plain; charset=utf-8", *refusal);
            g_object_unref(request);
            return;
          }
        }
        shell.router().dispatch(*call, [request](Outcome outcome) {
          // Every failure maps to 400 whatever its cause, Raw bytes to octet-stream, and JSON to
          // its text.
          if (const auto* failure = std::get_if<Failure>(&outcome)) {
            finish(request, 400, "text/plain; charset=utf-8", failure->message);
          } else if (auto* raw = std::get_if<Raw>(&outcome)) {
            finish(request, 200, "application/octet-stream", std::move(raw->bytes));
          } else {
            finish(request, 200, "application/json", json_text(std::get<Json>(outcome)));
          }
          g_object_unref(request);
        });
      });
}

}  // namespace

void handle_script_message(Shell& shell, Window& window, JSCValue* message,
                           WebKitScriptMessageReply* reply) {
  // Created first so every refusal below answers through the same path.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));

  if (!window.shows_own_page() || !jsc_value_is_object(message) ||
      string_property(message, "nonce") != window.nonce()) {
    answer(pending, Failure{kNotOwnPage});
    return;
  }
  auto command = string_property(message, "cmd");
  if (!command) {
    answer(pending, Failure{"a command message needs `cmd`"});
    return;
  }
  Call call;
  call.command = std::move(*command);
  call.window = window.label();
  // The arguments come as JSON text (see the bridge script), read where JavaScriptCore put it:
  // a note's whole text may be in there.
  const GText args = text_property(message, "args");
  if (!args) {
    answer(pending, Failure{"a command message carries its arguments as JSON text in `args`"});
    return;
  }
  call.args = Json::parse(args.get(), nullptr, false);
  if (call.args.is_discarded()) {
    // For instance a string holding a lone surrogate, which JSON text cannot carry.
    answer(pending, Failure{"the command's arguments are not valid JSON"});
    return;
  }
  // The callback copies the shared_ptr, keeping reply and context alive until the router answers,
  // which may be later on another thread.
  shell.router().dispatch(call, [pending](Outcome outcome) { answer(pending, outcome); });
}

void handle_scheme_request(Shell& shell, WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A prefix match only; any other path, including a null one, goes to asset serving.
  if (path != nullptr &&
      std::strncmp(path, kRawCommandPrefix, std::strlen(kRawCommandPrefix)) == 0) {
    run_raw_command(shell, request, path);
  } else {
    serve_asset(shell, request);
  }
}

}  // namespace trovek::shell
