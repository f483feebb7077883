#pragma once
// What the page gets from the webview beside the IPC channel: downloads into the user's downloads
// folder, notification permission and display, file drops as the native event "halyx://drag-drop",
// and new-window requests and navigations away from our pages handed to the shell's open scope.
// The file chooser, confirm and prompt dialogs are WebKit's own GTK dialogs; local storage lives
// under "{app data}/webview" (the host's data manager), and visibility follows the window's mapped
// and minimised state. Main thread only.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/download_file.h"
#include "common/json.h"
#include "framework/drag_drop_event.h"
#include "framework/event_sink.h"
#include "framework/invoke_router.h"
#include "platform/platform.h"

namespace halyx {

// Told the paths of a drop at drop time, before the page hears of it.
using DropRecorder = std::function<void(const std::vector<std::string>& paths)>;

// `folder/name`, or "name (n).ext" with the first n from 1 that is free.
std::filesystem::path unique_download_path(const std::filesystem::path& folder, const std::string& name);
// Local paths of a text/uri-list ("file:" entries only).
std::vector<std::string> paths_of_uri_list(std::string_view uri_list);
// What becomes of a navigation of the page's frames to `uri`: our own pages load, blobs of our
// pages are downloaded; every other address is refused, and the ones a user means to follow
// (http, https, mailto, tel) go to the shell's open scope, as a new-window request does.
enum class NavigationVerdict { load, download, open_externally, refuse };
NavigationVerdict navigation_verdict(std::string_view uri);

class WebviewServices {
 public:
  WebviewServices(WebKitWebView* webview, WebKitWebContext* context, EventSink& events, InvokeRouter& router,
                  platform::Platform* platform, bool automation, DropRecorder record_drop = {});
  ~WebviewServices();
  WebviewServices(const WebviewServices&) = delete;
  WebviewServices& operator=(const WebviewServices&) = delete;

  // The same road a GTK drop takes; the test hook calls it too. A "drop" is recorded natively first.
  void deliver_drop(std::string_view type, std::vector<std::string> paths, double x, double y);

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer);
  static gboolean on_show_notification(WebKitWebView*, WebKitNotification*, gpointer);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer);
  static void on_test_drop(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
  void open_externally(const char* uri);

  WebKitWebView* m_webview;
  WebKitWebContext* m_context;
  EventSink& m_events;
  InvokeRouter& m_router;
  platform::Platform* m_platform;
  DropRecorder m_record_drop;
  gulong m_download_handler = 0;
  bool m_dragging = false;
  bool m_drop_pending = false;
  double m_drag_x = 0, m_drag_y = 0;
  std::vector<std::string> m_drag_paths;
};

}  // namespace halyx
