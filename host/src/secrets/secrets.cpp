#include "secrets/secrets.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>

#include "log/log.hpp"

namespace trovek::secrets {
namespace {

using shell::Args;
using shell::CommandError;
using shell::Json;
using shell::Outcome;

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto l = log::get("secrets");
  return l;
}

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = "com.trovek.app.Secret";
    out.flags = SECRET_SCHEMA_NONE;
    out.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Whatever went wrong (no session bus, no Secret Service on it, a keyring that stayed locked),
// the caller can only keep the secret elsewhere, so every failure reads the same way.
[[noreturn]] void unavailable(const std::string& name, const char* doing, GError* raw) {
  const ErrorPtr error(raw);
  const std::string detail = error ? error->message : "no answer";
  TROVEK_WARN(logger(), "couldn't {} secret {}: {}", doing, name, detail);
  throw CommandError("The system's secret store isn't available: " + detail);
}

// UTF-8, NUL characters included (GLib's check stops at them).
bool is_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, bytes.find('\0'));
    if (!g_utf8_validate_len(piece.data(), piece.size(), nullptr)) return false;
    bytes.remove_prefix(std::min(piece.size() + 1, bytes.size()));
  }
  return true;
}

std::string read_name(const Args& args) {
  std::string name = args.string("name");
  if (!valid_name(name)) {
    throw CommandError(
        "Not a secret name: names are 1–200 ASCII letters, digits, \".\", \"_\", \":\" or \"-\"");
  }
  return name;
}

Json lookup(const std::string& name) {
  GError* error = nullptr;
  const ValuePtr value(
      secret_password_lookup_binary_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr));
  if (error != nullptr) unavailable(name, "read", error);
  if (!value) return nullptr;
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  const std::string_view bytes(data, length);
  // Only this program writes this schema, and only text; anything else would not survive JSON.
  if (!is_utf8(bytes)) throw CommandError("The stored secret " + name + " isn't text");
  return std::string(bytes);
}

void store(const std::string& name, const std::string& text) {
  const ValuePtr value(
      secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
  const std::string label = "Trovek: " + name;
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT,
                                                            label.c_str(), value.get(), nullptr,
                                                            &error, "name", name.c_str(), nullptr);
  if (!stored) unavailable(name, "store", error);
}

void clear(const std::string& name) {
  GError* error = nullptr;
  // False without an error means there was nothing to remove.
  secret_password_clear_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr);
  if (error != nullptr) unavailable(name, "remove", error);
}

}  // namespace

bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void register_commands(shell::Router& router) {
  // One worker keeps the calls in the order the page made them (a set followed by a delete must
  // not run the other way round) and the store's blocking calls off the main thread.
  auto queue = std::make_shared<boost::asio::thread_pool>(1);
  auto on_queue = [queue](shell::Reply reply, std::function<Json()> work) {
    boost::asio::post(*queue, [reply = std::move(reply), work = std::move(work)] {
      try {
        reply(work());
      } catch (const std::exception& e) {
        reply(shell::Failure{e.what()});
      }
    });
  };

  auto& app = router.app();
  app.add_deferred("secret_get", [on_queue](const Args& args, shell::Reply reply) {
    on_queue(std::move(reply), [name = read_name(args)] { return lookup(name); });
  });
  app.add_deferred("secret_set", [on_queue](const Args& args, shell::Reply reply) {
    on_queue(std::move(reply), [name = read_name(args), value = args.string("value")] {
      store(name, value);
      return Json(nullptr);
    });
  });
  app.add_deferred("secret_delete", [on_queue](const Args& args, shell::Reply reply) {
    on_queue(std::move(reply), [name = read_name(args)] {
      clear(name);
      return Json(nullptr);
    });
  });
}

}  // namespace trovek::secrets
