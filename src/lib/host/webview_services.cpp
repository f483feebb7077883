/*
 * Handles what the page asks of the webview outside the IPC channel. The constructor hooks signals
 * on the webview and its context, with the object itself as user data, and WebKit and GTK then
 * call the static handlers on the main loop. Navigations are sorted by `navigation_verdict`, and
 * those that leave the app go through the router like a call from the page. Drag signals feed a
 * small state machine that ends in `deliver_drop`, which emits the event to the page. Downloads
 * get a free name in the user's folder.
 */
#include "host/webview_services.h"

#include <fmt/format.h>

#include <system_error>

#include "common/json_parse.h"
#include "common/stderr_line.h"
#include "host/gobject_ptr.h"

namespace halyx {
namespace fs = std::filesystem;

// The number goes before the last extension: if "report.pdf" and "report (1).pdf" exist, the
// result is "report (2).pdf", and "a.tar.gz" becomes "a.tar (1).gz". The name is only looked up,
// not reserved. A lookup that fails counts as free, because the error-code form of `exists`
// returns false instead of throwing.
fs::path unique_download_path(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  fs::path candidate = folder / name;
  if (!fs::exists(candidate, ec)) return candidate;
  const fs::path stem = fs::path(name).stem();
  const fs::path extension = fs::path(name).extension();
  for (int n = 1;; ++n) {
    candidate = folder / fmt::format("{} ({}){}", stem.string(), n, extension.string());
    if (!fs::exists(candidate, ec)) return candidate;
  }
}

std::vector<std::string> paths_of_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  // The view need not end in a zero byte, so it is copied into a string for GLib, which also skips
  // the list's comment lines.
  g_auto(GStrv) uris = g_uri_list_extract_uris(std::string(uri_list).c_str());
  for (gchar** uri = uris; uri && *uri; ++uri) {
    g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path) paths.emplace_back(path);
  }
  return paths;
}

NavigationVerdict navigation_verdict(std::string_view uri) {
  // A srcdoc frame holds its parent's text under its parent's policy; a top frame cannot go there.
  if (uri.starts_with("halyx://localhost/") || uri == "about:srcdoc") return NavigationVerdict::load;
  // Our pages' own data ("a download" links to a blob they made) is saved, never shown in place.
  if (uri.starts_with("blob:halyx://localhost/")) return NavigationVerdict::download;
  // Whatever is not ours is judged by its scheme alone. An address without a colon, the empty one
  // included, is refused, and so are schemes off the list, such as "file", "data" and
  // "javascript".
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return NavigationVerdict::refuse;
  std::string scheme(uri.substr(0, colon));
  // Schemes are case-insensitive, so "HTTPS:" must get the same verdict as "https:". The ASCII
  // version keeps the user's locale out of it.
  for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  const bool followable = scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
  return followable ? NavigationVerdict::open_externally : NavigationVerdict::refuse;
}

WebviewServices::WebviewServices(WebKitWebView* webview, WebKitWebContext* context, EventSink& events,
                                 InvokeRouter& router, platform::Platform* platform, bool automation,
                                 DropRecorder record_drop)
    : m_webview(webview),
      m_context(context),
      m_events(events),
      m_router(router),
      m_platform(platform),
      m_record_drop(std::move(record_drop)) {
  // The webview's handlers end with the webview, which the window owns and outlives us not.
  auto connect = [&](const char* signal, GCallback callback) { g_signal_connect(m_webview, signal, callback, this); };
  connect("decide-policy", G_CALLBACK(&WebviewServices::on_decide_policy));
  connect("create", G_CALLBACK(&WebviewServices::on_create));
  connect("permission-request", G_CALLBACK(&WebviewServices::on_permission_request));
  connect("show-notification", G_CALLBACK(&WebviewServices::on_show_notification));
  connect("drag-motion", G_CALLBACK(&WebviewServices::on_drag_motion));
  connect("drag-leave", G_CALLBACK(&WebviewServices::on_drag_leave));
  connect("drag-drop", G_CALLBACK(&WebviewServices::on_drag_drop));
  connect("drag-data-received", G_CALLBACK(&WebviewServices::on_drag_data));
  // Downloads are announced by the context, not the webview. The handler's id is kept because the
  // context can outlive this object, and a later download would then call into freed memory.
  m_download_handler =
      g_signal_connect(m_context, "download-started", G_CALLBACK(&WebviewServices::on_download_started), this);
  if (automation) {
    // Test runs only: a page script can feed the native drop road, since no real drag can be made
    // under a headless display.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_webview);
    g_signal_connect(content, "script-message-received::halyxTestDrop", G_CALLBACK(&WebviewServices::on_test_drop),
                     this);
    webkit_user_content_manager_register_script_message_handler(content, "halyxTestDrop");
  }
}

WebviewServices::~WebviewServices() {
  // The webview may already be gone with its window; only the context is still ours to reach.
  if (m_download_handler) g_signal_handler_disconnect(m_context, m_download_handler);
}

// Does nothing unless the top page is ours at this moment, because the call below is sent in our
// page's name. That check is what entitles it to claim a trusted origin.
void WebviewServices::open_externally(const char* uri) {
  if (!uri) return;
  const char* page = webkit_web_view_get_uri(m_webview);
  if (!page || !std::string_view(page).starts_with("halyx://localhost/")) return;
  // The same road as the page's own call, so the open scope and the permission check decide.
  Call call;
  call.name = "plugin:shell|open";
  call.payload = Json{{"path", uri}};
  // Nobody in the page waits for this outcome, so a refusal only leaves a line on stderr and a
  // success leaves nothing.
  m_router.route_call(std::move(call), CallOrigin{"main", true}, ReplySlot([](CallOutcome outcome) {
                        if (!outcome) write_stderr_line("open refused: " + outcome.error());
                      }));
}

// TRUE means the decision was made here, FALSE leaves it to WebKit. A new window never loads in
// place: even an address of our own goes to the open scope and is then ignored. For a plain
// navigation, our pages load, our blobs turn into downloads, an https link is handed over and
// ignored, and a "file:" one is just ignored.
gboolean WebviewServices::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
  // Must come first: a response decision is not a navigation decision, so the cast below would not
  // hold for it.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const NavigationVerdict verdict = navigation_verdict(uri ? uri : "");
  if (!new_window && verdict == NavigationVerdict::load) return FALSE;
  if (!new_window && verdict == NavigationVerdict::download) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // A new window always asks the open scope, which decides; a page leaving ours only for what a user follows.
  if (new_window || verdict == NavigationVerdict::open_externally)
    static_cast<WebviewServices*>(self)->open_externally(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* WebviewServices::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  static_cast<WebviewServices*>(self)->open_externally(
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;  // never a second webview
}

void WebviewServices::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // The destination is chosen per download, once WebKit can suggest a name. Returning TRUE tells
  // it that the choice was made here.
  g_signal_connect(
      download, "decide-destination", G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer) -> gboolean {
        const fs::path folder = user_downloads_folder();
        std::error_code ec;
        // The folder may not exist yet. Errors go into the code instead of being thrown, since an
        // exception must not unwind through WebKit's C frames.
        fs::create_directories(folder, ec);
        const fs::path target = unique_download_path(folder, download_file_name(suggested ? suggested : ""));
        g_autofree gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
        // Goes with the free name picked above: should a file appear under that name in the
        // meantime, it is not replaced.
        webkit_download_set_allow_overwrite(d, FALSE);
        webkit_download_set_destination(d, uri);
        return TRUE;
      }),
      nullptr);
  g_signal_connect(
      download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer) {
        write_stderr_line(std::string("download failed: ") + (error && error->message ? error->message : ""));
      }),
      nullptr);
}

gboolean WebviewServices::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  // Notifications for our own pages; every other request keeps WebKit's default (denied).
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  // The top page's address decides, and TRUE is returned both for allow and for deny, so WebKit
  // applies no default of its own here.
  const char* page = webkit_web_view_get_uri(view);
  if (page && std::string_view(page).starts_with("halyx://localhost/"))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

gboolean WebviewServices::on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer self) {
  auto* services = static_cast<WebviewServices*>(self);
  // Without a platform, FALSE lets WebKit show the notification its own way.
  if (!services->m_platform) return FALSE;
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  services->m_platform->shell_facilities().show_notification(title ? title : "", body ? body : "");
  return TRUE;
}

void WebviewServices::deliver_drop(std::string_view type, std::vector<std::string> paths, double x, double y) {
  // Only "drop" is recorded; hovering with files grants nothing. The recorder runs to its end
  // before the event is emitted, so a page that reacts to the event finds the paths already known
  // natively.
  if (type == "drop" && m_record_drop) m_record_drop(paths);
  m_events.emit(k_drag_drop_event, drag_drop_payload(type, paths, x, y));
}

// GTK has no enter signal for this, so the first motion of a drag stands for it. Motion at (10,
// 10) sends "enter", a repeat at the same point sends nothing, and (12, 10) sends "over". The
// paths are whatever has arrived so far, and can still be empty.
gboolean WebviewServices::on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) {
  auto* s = static_cast<WebviewServices*>(self);
  // Compared before the new position is stored; the other way round nothing would ever count as
  // moved.
  const bool moved = s->m_drag_x != x || s->m_drag_y != y;
  s->m_drag_x = x;
  s->m_drag_y = y;
  if (!s->m_dragging) {
    s->m_dragging = true;
    s->deliver_drop("enter", s->m_drag_paths, x, y);
  } else if (moved) {
    s->deliver_drop("over", s->m_drag_paths, x, y);
  }
  return FALSE;  // WebKit goes on with its own drag handling
}

void WebviewServices::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  // GTK sends a leave before every drop, so the leave is decided once the loop is idle again.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* s = static_cast<WebviewServices*>(data);
        // Runs after the drop signal, if there was one. A drop already delivered has cleared
        // `m_dragging`, and one still waiting for its data has set `m_drop_pending`; in both cases
        // no "leave" is sent. Only a drag that really left passes.
        if (s->m_dragging && !s->m_drop_pending) {
          s->m_dragging = false;
          s->deliver_drop("leave", {}, s->m_drag_x, s->m_drag_y);
          s->m_drag_paths.clear();
        }
        return G_SOURCE_REMOVE;
      },
      self);
}

// The paths may or may not be known by now, as they come through `on_drag_data`. Known ones are
// delivered at once; otherwise the position is kept and the drop is finished when the data
// arrives. Clearing the paths keeps them out of the next drag.
gboolean WebviewServices::on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) {
  auto* s = static_cast<WebviewServices*>(self);
  s->m_drag_x = x;
  s->m_drag_y = y;
  if (!s->m_drag_paths.empty()) {
    s->deliver_drop("drop", s->m_drag_paths, x, y);
    // Also cancels the "leave" that `on_drag_leave` has queued for this same drag.
    s->m_dragging = false;
    s->m_drag_paths.clear();
  } else {
    s->m_drop_pending = true;  // the paths arrive with the data WebKit asks for
  }
  return FALSE;
}

// Serves two moments. While the drag hovers, it only stores the paths for later events; after a
// drop that came without them, it completes that drop.
void WebviewServices::on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                   gpointer self) {
  auto* s = static_cast<WebviewServices*>(self);
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  // The selection holds no URI list, as when plain text is dragged, so there are no paths to take.
  if (!uris) return;
  std::vector<std::string> paths;
  for (gchar** uri = uris; *uri; ++uri) {
    g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path) paths.emplace_back(path);
  }
  s->m_drag_paths = std::move(paths);
  if (s->m_drop_pending) {
    s->m_drop_pending = false;
    s->m_dragging = false;
    // Uses the position saved by `on_drag_drop`, so the event reports where the drop happened.
    s->deliver_drop("drop", s->m_drag_paths, s->m_drag_x, s->m_drag_y);
    s->m_drag_paths.clear();
  }
}

void WebviewServices::on_test_drop(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  g_autofree gchar* text = jsc_value_to_string(value);
  auto parsed = parse_outside_json(text);
  if (!parsed) return;
  const Json& message = *parsed;
  if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) return;
  std::vector<std::string> paths;
  if (message.contains("uriList") && message["uriList"].is_string())
    paths = paths_of_uri_list(message["uriList"].get<std::string>());
  static_cast<WebviewServices*>(self)->deliver_drop(message["type"].get<std::string>(), paths, message.value("x", 0.0),
                                                    message.value("y", 0.0));
}

}  // namespace halyx
