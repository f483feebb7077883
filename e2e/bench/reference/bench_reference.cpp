// The floor the benchmarks measure the app against: one GtkWindow (1400 × 900) with one WebKitGTK
// webview on a custom secure scheme, serving one small page from memory. The page posts a message
// to a script message handler with reply and shows the answer; no framework, no permission table.
//
//   HALYX_BENCH_ASSET=file   served at /asset from memory, uncompressed (the asset fetch benchmark)
//   HALYX_BENCH_FIRST_ANSWER_FILE=file   the time of the first answer (as the app notes it)
//   HALYX_TEST_AUTOMATION=1  lets WebKitWebDriver drive the page, as for the app
//
// It sets the same web-process tuning as the app (host/web_process_tuning) before its first webview.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "host/first_answer_note.h"
#include "host/gobject_ptr.h"
#include "host/web_process_tuning.h"

namespace {

constexpr const char* k_page = R"HTML(<!doctype html>
<html lang="en">
<head><meta charset="UTF-8"><title>Reference</title></head>
<body>
<p id="answer">waiting</p>
<script>
  const handler = window.webkit.messageHandlers.bench;
  window.__BENCH_DOOR__ = {
    invoke(cmd, args) {
      return handler.postMessage(JSON.stringify({ cmd, args: args ?? {} })).then((text) => {
        const reply = JSON.parse(text);
        if (!reply.ok) throw reply.error;
        return reply.value;
      });
    },
  };
  window.__BENCH_DOOR__.invoke("hello").then((value) => {
    document.getElementById("answer").textContent = value;
  });
</script>
</body>
</html>
)HTML";

struct Reference {
  GBytes* page = g_bytes_new_static(k_page, std::strlen(k_page));
  GBytes* asset = nullptr;
  WebKitWebView* webview = nullptr;
  Reference() = default;
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  ~Reference() {
    g_bytes_unref(page);
    if (asset) g_bytes_unref(asset);
  }
};

GBytes* read_asset(const char* file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  return g_bytes_new(bytes.data(), bytes.size());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* reference = static_cast<Reference*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  GBytes* body = path == "/asset" ? reference->asset : path == "/" ? reference->page : nullptr;
  if (!body) {
    halyx::GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  halyx::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  halyx::GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_content_type(response.get(), path == "/" ? "text/html" : "application/octet-stream");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The answer: the last segment of a "path" argument (so each of many calls in flight can be told
// apart), else a fixed word.
std::string answer_for(const char* text) {
  const auto message = nlohmann::json::parse(text, nullptr, false);
  nlohmann::json value = "reference";
  if (message.is_object() && message.contains("args") && message["args"].is_object()) {
    const auto& args = message["args"];
    if (args.contains("path") && args["path"].is_string()) {
      const std::string path = args["path"];
      value = path.substr(path.find_last_of('/') + 1);
    }
  }
  return nlohmann::json{{"ok", true}, {"value", value}}.dump();
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  g_autofree char* text = jsc_value_to_string(value);
  const std::string answer = answer_for(text);
  halyx::GObjectPtr<JSCValue> result(jsc_value_new_string(jsc_value_get_context(value), answer.c_str()));
  halyx::first_answer_note().note();
  webkit_script_message_reply_return_value(reply, result.get());
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  // The same web-process settings as the app, so the ratios compare a tuned app with a tuned window.
  halyx::tune_web_processes();
  gtk_init(&argc, &argv);
  Reference reference;
  if (const char* asset = std::getenv("HALYX_BENCH_ASSET")) reference.asset = read_asset(asset);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "reference", &serve, &reference, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "reference");
  const char* automation = std::getenv("HALYX_TEST_AUTOMATION");
  const bool automated = automation && std::strcmp(automation, "1") == 0;
  if (automated) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer ref) -> WebKitWebView* {
                                          return static_cast<Reference*>(ref)->webview;
                                        }),
                                        data);
                     }),
                     &reference);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(&on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  reference.webview =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                   "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr));
  g_object_unref(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(reference.webview));
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  webkit_web_view_load_uri(reference.webview, "reference://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
