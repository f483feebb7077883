/*
 * Puts an embedded page in a GTK window and carries traffic both ways between it and native code.
 * `open` builds everything in dependency order, from display and storage folder to web context,
 * page scripts, webview and window, and `run` then blocks in the GTK loop. Requests for the custom
 * scheme come to `serve`, which answers them from the asset catalog. Page messages come to
 * `on_script_message`, go through the router, and are answered by a reply that may be sent later
 * from another thread. Events go the other way through a mutex-guarded queue, which one idle
 * callback on the main loop empties into the page.
 */
#include "host/webview_host.h"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include <cstdlib>
#include <cstring>

#include "common/app_paths.h"
#include "common/no_follow_folders.h"
#include "common/product.h"
#include "framework/ipc_message.h"
#include "host/first_answer_note.h"
#include "host/gobject_ptr.h"
#include "host/page_scripts.h"

namespace halyx {
namespace {

// The simulated desktop stands for Windows, so the page takes its Windows paths.
std::string user_agent() {
  return fmt::format(
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15 (KHTML, like Gecko) CorvantheHalyx/{}",
      k_product_version);
}

// Keeps a reply and its script context alive past the signal handler, because a call may be
// answered long after WebKit's own references are gone. Each instance takes one reference to both
// and drops it in the destructor, so a copy would release them twice; code that needs to share one
// goes through a `shared_ptr`.
struct ReplyRef {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  ReplyRef(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  ~ReplyRef() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
  ReplyRef(const ReplyRef&) = delete;
  ReplyRef& operator=(const ReplyRef&) = delete;
};

// What one hop to the main loop carries. The outcome is already turned into text by the answering
// thread, so the main thread has only the script value to build.
struct PendingAnswer {
  std::shared_ptr<ReplyRef> ref;
  std::string text;
};

// Every answer passes here, the one to a malformed message included, so the note is taken before
// the first reply goes out. Must run on the main thread, since it creates a value in the page's
// script context.
void send_answer(ReplyRef& ref, const std::string& text) {
  first_answer_note().note();
  GObjectPtr<JSCValue> value(jsc_value_new_string(ref.js, text.c_str()));
  webkit_script_message_reply_return_value(ref.reply, value.get());
}

gboolean deliver_answer(gpointer data) {
  // Takes back the pointer that the reply slot released, so the answer is freed on return. The
  // source must therefore run only once, which G_SOURCE_REMOVE ensures; a second run would read
  // freed memory.
  std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
  send_answer(*pending->ref, pending->text);
  return G_SOURCE_REMOVE;
}

// The served body without a copy: the bytes hold a share of the catalog's decoded file (an asset
// can be megabytes), and the memory stream hands it to the page in chunks as it reads.
using SharedText = std::shared_ptr<const std::string>;
GBytes* bytes_sharing(SharedText body) {
  // The share itself is put on the heap, because GLib's free function gets a single pointer. When
  // the last reference to the bytes goes, that function deletes the share, and the text lives on
  // only if someone else still holds it.
  auto owned = std::make_unique<SharedText>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      (*owned)->data(), (*owned)->size(),
      [](gpointer data) { std::unique_ptr<SharedText>(static_cast<SharedText*>(data)); }, owned.get());
  // From here the free function owns the share; without the release it would be deleted twice,
  // first at the end of this function.
  owned.release();
  return bytes;
}

std::string request_path(const char* uri) {
  // halyx://localhost/some/path?query#fragment → /some/path
  std::string_view rest(uri);
  const std::string_view prefix = "halyx://localhost";
  if (!rest.starts_with(prefix)) return {};
  rest.remove_prefix(prefix.size());
  const auto cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  return rest.empty() ? std::string("/") : std::string(rest);
}

}  // namespace

WebviewHost::WebviewHost(const AssetCatalog& assets, std::string invoke_key)
    : m_assets(assets), m_invoke_key(std::move(invoke_key)) {}

// Drops the references that `on_script_message` took for calls left without an answer; until then
// they keep the page's promises pending.
WebviewHost::~WebviewHost() {
  for (auto* reply : m_unanswered) webkit_script_message_reply_unref(reply);
}

// The order matters: the web context, the user content manager and the automation flag are given
// to the webview at construction, so all three must be ready by then. Settings and services are in
// place before the first load starts. Each failure returns at once with its reason. The router is
// kept by pointer and must outlive the page's messages.
Result<void> WebviewHost::open(const AppContext& context, InvokeRouter& router) {
  m_router = &router;
  m_window_settings = context.window;
  m_policy = context.content_security_policy;
  // Unlike `gtk_init`, this reports a missing display instead of ending the process, so the caller
  // gets an error it can show.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display (is DISPLAY set?)");

  const char* automation = std::getenv("HALYX_TEST_AUTOMATION");
  // Only the exact value "1" turns automation on; unset, empty or "true" leaves it off.
  m_automation = automation && std::strcmp(automation, "1") == 0;

  auto data_dir = app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  const std::string webview_data = (*data_dir / "webview").string();
  // Made without following a link: a link planted in its place is refused, never handed to WebKit.
  if (auto made = open_folder_below(*data_dir, "webview", MissingFolders::Create); !made)
    return fail("create webview data: " + folder_failure_reason(made.error()));
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", webview_data.c_str(), "base-cache-directory", (webview_data + "/cache").c_str(), nullptr));
  m_web_context = webkit_web_context_new_with_website_data_manager(data_manager.get());

  // The context serves pages only through this callback, which gets the host as a raw pointer, so
  // the host must outlive any load.
  webkit_web_context_register_uri_scheme(m_web_context, k_app_scheme, &WebviewHost::on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_web_context);
  // Secure makes WebKit treat our pages as it does https ones, for features limited to secure
  // contexts. CORS-enabled lets cross-origin rules apply to the scheme, which the allow-origin
  // header in `serve` then answers.
  webkit_security_manager_register_uri_scheme_as_secure(security, k_app_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_app_scheme);
  if (m_automation) {
    webkit_web_context_set_automation_allowed(m_web_context, TRUE);
    g_signal_connect(m_web_context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "corvanthe-halyx");
                       webkit_application_info_set_version(info, k_product_version_major, k_product_version_minor,
                                                           k_product_version_patch);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       // A driver that asks for a view gets the existing one. The member is read
                       // when the signal fires, not when it is connected, since at this point in
                       // `open` the webview has not been created yet.
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer host) -> WebKitWebView* {
                                          return static_cast<WebviewHost*>(host)->m_webview;
                                        }),
                                        self);
                     }),
                     this);
  }

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The scripts go only into documents from our origin, and only into the top frame, so an
  // embedded frame gets no IPC script.
  const char* allow[] = {"halyx://localhost/*", nullptr};
  std::vector<std::string> scripts{
      ipc_page_script(m_invoke_key, m_automation ? std::optional<std::string>(context.maker_origin) : std::nullopt)};
  // The IPC script comes first, so it is added ahead of the plugins' scripts, which follow in the
  // order of their `add_page_script` calls. All run at document start, before the page's own code.
  scripts.insert(scripts.end(), m_page_scripts.begin(), m_page_scripts.end());
  for (const auto& source : scripts) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    // The manager took its own reference when the script was added.
    webkit_user_script_unref(script);
  }
  // Connected before the handler is registered, so no message can arrive while nobody listens.
  g_signal_connect(content.get(), "script-message-with-reply-received::halyx",
                   G_CALLBACK(&WebviewHost::on_script_message), this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "halyx", nullptr))
    return fail("cannot register the IPC message handler");

  m_webview =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context, "user-content-manager",
                                   content.get(), "is-controlled-by-automation", m_automation ? TRUE : FALSE, nullptr));
  if (!m_webview) return fail("cannot create the webview");
  // Applied before the load below, so the first request and the first script already see these
  // values.
  WebKitSettings* settings = webkit_web_view_get_settings(m_webview);
  webkit_settings_set_user_agent(settings, user_agent().c_str());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, TRUE);
  // Created before the load so that its policy handler judges the very first navigation too. It
  // gets the host as its event sink and the platform and drop recorder as they are now, which is
  // why their setters must be called before `open`.
  m_services = std::make_unique<WebviewServices>(m_webview, m_web_context, *this, router, m_platform, m_automation,
                                                 m_drop_recorder);

  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(m_window), m_window_settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(m_window), m_window_settings.width, m_window_settings.height);
  gtk_window_set_resizable(GTK_WINDOW(m_window), TRUE);
  // The pixbuf borrows the icon's bytes, which live as long as the program.
  GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(m_window_settings.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                      k_window_icon_size, k_window_icon_size, k_window_icon_size * 4,
                                                      nullptr, nullptr));
  if (icon) gtk_window_set_icon(GTK_WINDOW(m_window), icon.get());
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_webview));
  // Destroying the window is what ends `run`. A page that closes itself gets there as well: the
  // webview's "close" signal destroys the window, and that quits the loop.
  g_signal_connect(m_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  g_signal_connect(m_webview, "close",
                   G_CALLBACK(+[](WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }),
                   m_window);
  const std::string entry = std::string(k_app_origin) + "/" + m_window_settings.url;
  webkit_web_view_load_uri(m_webview, entry.c_str());
  gtk_widget_show_all(m_window);
  gtk_window_present(GTK_WINDOW(m_window));
  gtk_widget_grab_focus(GTK_WIDGET(m_webview));
  return {};
}

// Needs a successful `open` first, since that is where GTK is initialised.
void WebviewHost::run() {
  gtk_main();
}

bool WebviewHost::page_is_ours() const {
  const char* uri = m_webview ? webkit_web_view_get_uri(m_webview) : nullptr;
  return uri && std::string_view(uri).starts_with("halyx://localhost/");
}

// Returning TRUE tells WebKit that the reply is taken care of, now or later. The call's text goes
// to the router with a slot that may be answered from any thread, while a message that is not a
// string is answered on the spot, as this handler already runs on the main thread.
gboolean WebviewHost::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                        gpointer self_ptr) {
  auto* self = static_cast<WebviewHost*>(self_ptr);
  auto ref = std::make_shared<ReplyRef>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    send_answer(*ref, outcome_wire_text(fail("invalid IPC message: not text")));
    return TRUE;
  }
  g_autofree char* text = jsc_value_to_string(value);
  ReplySlot slot([ref](CallOutcome outcome) {
    // If the answer comes on the main thread while the loop runs, GLib calls `deliver_answer`
    // directly; from another thread it is queued. The release hands the object to that callback.
    auto pending = std::make_unique<PendingAnswer>(PendingAnswer{ref, outcome_wire_text(outcome)});
    // Answers from the runtime's threads hop to the main loop, which owns the webview.
    g_main_context_invoke(nullptr, &deliver_answer, pending.release());
  });
  // The origin is fixed when the message arrives, so a navigation during a slow call does not
  // change how the call was judged.
  const CallOrigin origin{self->label(), self->page_is_ours()};
  if (!self->m_router->route(text, origin, slot)) {
    // WebKit settles a released reply with null, so the promise stays pending only while its
    // reply lives: that reference is all that stays of the call.
    self->m_unanswered.push_back(webkit_script_message_reply_ref(reply));
    slot.abandon();
  }
  return TRUE;
}

void WebviewHost::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<WebviewHost*>(self)->serve(request);
}

// Found and missing assets share one path: a miss only swaps in a fixed body, status 404 and plain
// text. The content security policy therefore goes out with the 404 as well.
void WebviewHost::serve(WebKitURISchemeRequest* request) {
  const std::string path = request_path(webkit_uri_scheme_request_get_uri(request));
  auto asset = path.empty() ? std::nullopt : m_assets.serve(path);
  const bool found = asset.has_value();
  static const auto k_not_found = std::make_shared<const std::string>("Not Found");
  auto body = found ? std::move(asset->body) : k_not_found;
  const std::string mime = found ? asset->mime_type : std::string("text/plain");

  // Read before the body is moved away in the next statement.
  const auto size = body->size();
  GBytes* bytes = bytes_sharing(std::move(body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes, so ours can go now.
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), found ? 200 : 404, found ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", m_policy.c_str());
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", k_app_origin);
  // The response takes over the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void WebviewHost::emit(std::string name, Json payload) {
  queue_event(std::move(name), payload.dump());
}

void WebviewHost::emit_ordered(std::string name, const OrderedJson& payload) {
  queue_event(std::move(name), payload.dump());
}

// One drain serves any number of events: three emits before the loop gets a turn queue three
// entries but add one idle source. The payload was already made into text by the caller, outside
// the lock. The idle source belongs to the default main context, so the drain runs on the main
// thread whichever thread emits.
void WebviewHost::queue_event(std::string name, std::string payload_text) {
  std::lock_guard lock(m_events_mutex);
  m_events.emplace_back(std::move(name), std::move(payload_text));
  if (!m_drain_scheduled) {
    m_drain_scheduled = true;
    g_idle_add(&WebviewHost::drain_events, this);
  }
}

gboolean WebviewHost::drain_events(gpointer self_ptr) {
  auto* self = static_cast<WebviewHost*>(self_ptr);
  std::deque<std::pair<std::string, std::string>> batch;
  {
    // The flag is cleared under the same lock that empties the queue. An event added right after
    // therefore schedules a new drain and cannot be stranded. The lock is gone before any script
    // is sent, so emitting threads wait only for the swap.
    std::lock_guard lock(self->m_events_mutex);
    batch.swap(self->m_events);
    self->m_drain_scheduled = false;
  }
  // The batch is dropped, not kept for later: events meant for our page never reach another one,
  // and a page loaded afterwards does not get them either.
  if (!self->m_webview || !self->page_is_ours()) return G_SOURCE_REMOVE;
  for (const auto& [name, payload] : batch) {
    // Dumping the name as JSON quotes and escapes it, so it enters the script as a string literal.
    // The payload is JSON text already and must not be dumped again.
    const std::string script = event_delivery_script(Json(name).dump(), payload);
    webkit_web_view_evaluate_javascript(self->m_webview, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
  return G_SOURCE_REMOVE;
}

std::string WebviewHost::title() const {
  const char* t = m_window ? gtk_window_get_title(GTK_WINDOW(m_window)) : nullptr;
  return t ? t : m_window_settings.title;
}

WindowSize WebviewHost::inner_size() const {
  if (!m_webview) return {m_window_settings.width, m_window_settings.height};
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(m_webview), &a);
  // A widget that GTK has not laid out yet reports a 1 by 1 allocation, so the window's size
  // stands in until the real one is known.
  if (a.width <= 1) {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
    return {w, h};
  }
  return {a.width, a.height};
}

WindowSize WebviewHost::outer_size() const {
  if (!m_window) return inner_size();
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
  return {w, h};
}

WindowPosition WebviewHost::position() const {
  int x = 0, y = 0;
  if (m_window) gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
  return {x, y};
}

bool WebviewHost::is_focused() const {
  return m_window && gtk_window_is_active(GTK_WINDOW(m_window));
}
bool WebviewHost::is_visible() const {
  return m_window && gtk_widget_get_visible(m_window);
}
bool WebviewHost::is_maximized() const {
  return m_window && gtk_window_is_maximized(GTK_WINDOW(m_window));
}
bool WebviewHost::is_minimized() const {
  if (!m_window) return false;
  // Null until the window is realised, which counts as not minimised.
  GdkWindow* gdk = gtk_widget_get_window(m_window);
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}
double WebviewHost::scale_factor() const {
  return m_window ? gtk_widget_get_scale_factor(m_window) : 1.0;
}

}  // namespace halyx
