// The baseline the desktop shell is measured against: one bare GTK window with a WebKit view that
// loads one page from a custom scheme, with nothing of the app around it.
//   bare_window first-frame   prints "first-frame" once the page has loaded and painted, then quits
//   bare_window ipc N         runs N round trips through a reply-capable script message handler
//                             and prints "ipc <total ms>", then quits
//   bare_window transfer N    posts N bytes to the scheme and fetches N bytes back, and prints
//                             "transfer <upload ms> <download ms>", then quits

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string g_page;
std::string g_payload;  // what "/source" answers

void finish(WebKitURISchemeRequest* request, const std::string& body, const char* type) {
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), type);
  g_object_unref(stream);
}

void on_body_taken(GObject* out, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<WebKitURISchemeRequest*>(data);
  g_output_stream_splice_finish(G_OUTPUT_STREAM(out), result, nullptr);
  finish(request, "", "text/plain");
  g_object_unref(request);
  g_object_unref(out);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/source") {
    finish(request, g_payload, "application/octet-stream");
  } else if (path == "/sink") {
    // Takes the whole body into memory, as a command receiving raw bytes does, then answers.
    GOutputStream* sink = g_memory_output_stream_new_resizable();
    g_object_ref(request);
    g_output_stream_splice_async(sink, webkit_uri_scheme_request_get_http_body(request),
                                 G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE, G_PRIORITY_DEFAULT, nullptr,
                                 on_body_taken, request);
  } else {
    finish(request, g_page, "text/html");
  }
}

gboolean on_reply_message(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool ipc = argc >= 3 && std::strcmp(argv[1], "ipc") == 0;
  const bool transfer = argc >= 3 && std::strcmp(argv[1], "transfer") == 0;
  const long calls = ipc ? std::strtol(argv[2], nullptr, 10) : 0;
  const long bytes = transfer ? std::strtol(argv[2], nullptr, 10) : 0;
  g_payload.assign(static_cast<std::size_t>(bytes), 'x');
  g_page = "<!doctype html><html><body style='background:#000;color:#fff'><h1>Bare</h1><script>";
  if (ipc) {
    g_page +=
        "addEventListener('load', async () => { const h = webkit.messageHandlers;"
        " const t0 = performance.now(); for (let i = 0; i < " +
        std::to_string(calls) +
        "; i++) await h.call.postMessage(i); h.done.postMessage('ipc ' + (performance.now() - "
        "t0)); });";
  } else if (transfer) {
    g_page += "addEventListener('load', async () => { const data = new Uint8Array(" +
              std::to_string(bytes) +
              "); let t0 = performance.now();"
              " await (await fetch('bare://localhost/sink', {method: 'POST', body: data})).text();"
              " const up = performance.now() - t0; t0 = performance.now();"
              " const back = await (await fetch('bare://localhost/source')).arrayBuffer();"
              " const down = performance.now() - t0;"
              " webkit.messageHandlers.done.postMessage("
              "'transfer ' + up + ' ' + down + ' ' + back.byteLength); });";
  } else {
    g_page +=
        "addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() =>"
        " webkit.messageHandlers.done.postMessage('first-frame'))));";
  }
  g_page += "</script></body></html>";

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "done");
  g_signal_connect(content, "script-message-received::done", G_CALLBACK(on_done), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "call", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::call",
                   G_CALLBACK(on_reply_message), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
