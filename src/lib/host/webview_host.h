#pragma once
// The main window: one GtkWindow with one WebKitWebView that loads our embedded pages from the
// custom scheme "halyx://localhost/", injects the IPC page script and hands every message to the
// invoke router. Owns GTK; everything here runs on the main thread except `emit`, which is safe
// from any thread.

#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/embedded_assets.h"
#include "framework/event_sink.h"
#include "framework/host_window.h"
#include "framework/invoke_router.h"
#include "host/webview_services.h"
#include "platform/platform.h"

namespace halyx {

inline constexpr const char* k_app_scheme = "halyx";
inline constexpr const char* k_app_origin = "halyx://localhost";

class WebviewHost final : public HostWindow, public EventSink {
 public:
  WebviewHost(const AssetCatalog& assets, std::string invoke_key);
  ~WebviewHost() override;
  WebviewHost(const WebviewHost&) = delete;
  WebviewHost& operator=(const WebviewHost&) = delete;

  // The platform that shows the page's notifications; call before `open`.
  void set_platform(platform::Platform& platform) { m_platform = &platform; }
  // Hands the paths of each drop on the window to the native side as it happens (they become
  // Tailor roots there); call before `open`.
  void set_drop_recorder(DropRecorder recorder) { m_drop_recorder = std::move(recorder); }
  // Scripts that plugins inject beside the IPC script; call before `open`.
  void add_page_script(std::string script) { m_page_scripts.push_back(std::move(script)); }
  // Creates the window and its webview and starts loading the entry page. Fails with the reason
  // when there is no display or the webview cannot be made.
  Result<void> open(const AppContext& context, InvokeRouter& router);
  // Runs the event loop until the window closes.
  void run();

  // EventSink
  void emit(std::string name, Json payload) override;
  void emit_ordered(std::string name, const OrderedJson& payload) override;

  // HostWindow
  std::string label() const override { return m_window_settings.label; }
  std::string title() const override;
  WindowSize inner_size() const override;
  WindowSize outer_size() const override;
  WindowPosition position() const override;
  bool is_focused() const override;
  bool is_visible() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  double scale_factor() const override;

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean drain_events(gpointer self);
  void queue_event(std::string name, std::string payload_text);
  void serve(WebKitURISchemeRequest* request);
  bool page_is_ours() const;

  MainWindowSettings m_window_settings;
  std::string m_policy;
  const AssetCatalog& m_assets;
  std::string m_invoke_key;
  std::vector<std::string> m_page_scripts;
  InvokeRouter* m_router = nullptr;

  GtkWidget* m_window = nullptr;       // owned by GTK once shown
  WebKitWebView* m_webview = nullptr;  // owned by the window
  WebKitWebContext* m_web_context = nullptr;
  bool m_automation = false;
  platform::Platform* m_platform = nullptr;
  DropRecorder m_drop_recorder;
  std::unique_ptr<WebviewServices> m_services;

  std::mutex m_events_mutex;                                 // guards the two fields below
  std::deque<std::pair<std::string, std::string>> m_events;  // name, payload as JSON text
  bool m_drain_scheduled = false;

  // Replies to calls with a wrong invoke key: kept for the life of the process so their page
  // promises never settle.
  std::vector<WebKitScriptMessageReply*> m_unanswered;
};

}  // namespace halyx
