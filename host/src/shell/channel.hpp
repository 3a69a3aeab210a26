#pragma once
// The two transports of the command channel: JSON commands on the script message handler with
// reply, and raw bodies / raw results on the scheme path "/__ipc/<command>". Both refuse callers
// that are not the app's own pages.

#include <webkit2/webkit2.h>

namespace trovek::shell {

class Shell;
class Window;

inline constexpr const char* kMessageHandler = "trovek";
inline constexpr const char* kRawCommandPrefix = "/__ipc/";

void handle_script_message(Shell& shell, Window& window, JSCValue* message,
                           WebKitScriptMessageReply* reply);

// Serves a scheme request: raw commands under kRawCommandPrefix, otherwise the embedded bundle.
void handle_scheme_request(Shell& shell, WebKitURISchemeRequest* request);

}  // namespace trovek::shell
