/*
 * Runs the updater's steps: check fetches the manifest and remembers an offer, download fetches
 * and verifies its installer, and install writes it to disk, starts it and ends the process. The
 * steps run on the runtime's blocking pool and pass their results on through the Pending in a
 * shared UpdaterCore, guarded by its mutex. They must come in that order, since each later step
 * fails without the result of the one before. Signatures are verified both after the download and
 * before the install.
 */
#include "plugins/updater/updater_plugin.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>

#include "common/app_paths.h"
#include "common/folder_writer.h"
#include "common/no_follow_folders.h"
#include "common/product.h"
#include "plugins/plugins.h"
#include "plugins/updater/update_manifest.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;

// Check replaces the whole value, so a new offer does not start out with an installer downloaded
// for an old one.
struct Pending {
  std::optional<UpdateOffer> offer;
  std::optional<std::vector<std::uint8_t>> installer;  // verified bytes of `offer`
};

// Shared between the plugin and the blocking-pool work it starts, which may outlive a call.
struct UpdaterCore {
  const UpdaterSettings* settings_ref = nullptr;
  std::string current_version;
  std::unique_ptr<UpdateFetcher> fetcher;
  // Empty stands for the updates folder below the data folder, resolved at install time.
  fs::path downloads;
  std::mutex mutex;  // guards `pending` and serialises the steps below
  Pending pending;

  const UpdaterSettings& settings() const { return *settings_ref; }

  Result<Json> check() {
    if (!is_allowed_update_url(settings().endpoint, settings().loopback_origin))
      return fail("update address must use HTTPS");
    // No progress is wanted for the manifest; the fetcher tests the empty callbacks before calling
    // them.
    auto body = fetcher->get(settings().endpoint, k_manifest_max_bytes, {});
    if (!body) return fail(body.error());
    auto offer = parse_update_manifest(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()),
                                       current_version);
    if (!offer) return fail(offer.error());
    std::lock_guard lock(mutex);
    // Cleared even if there is no newer version, which also drops an installer already downloaded.
    // A check that failed earlier, at the network or the parser, leaves the old state alone.
    pending = Pending{};
    if (!*offer) return Json(nullptr);
    pending.offer = **offer;
    const auto& o = **offer;
    return Json{{"version", o.version}, {"currentVersion", o.current_version}, {"date", o.date}, {"body", o.notes}};
  }

  Result<void> download(EventSink& events, const std::string& channel) {
    std::optional<UpdateOffer> offer;
    {
      // The offer is copied so that the lock is not held during a long download, and a check in
      // the meantime does not have to wait.
      std::lock_guard lock(mutex);
      offer = pending.offer;
    }
    if (!offer) return fail("no update to download: check for one first");
    if (!is_allowed_update_url(offer->url, settings().loopback_origin)) return fail("update address must use HTTPS");
    FetchProgress progress;
    // Capturing by reference works because get blocks: events and channel outlive the calls.
    progress.started = [&](std::uint64_t total) {
      events.emit(channel, {{"event", "Started"}, {"data", {{"contentLength", total}}}});
    };
    progress.chunk = [&](std::uint64_t chunk) {
      events.emit(channel, {{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
    };
    auto bytes = fetcher->get(offer->url, k_installer_max_bytes, progress);
    if (!bytes) return fail(bytes.error());
    // Unverified bytes are dropped here and do not reach pending, and the page sees Finished only
    // after the signature has passed.
    if (auto verified = verify_update_signature(*bytes, offer->signature, settings().public_key); !verified)
      return verified;
    events.emit(channel, {{"event", "Finished"}});
    std::lock_guard lock(mutex);
    pending.installer = std::move(*bytes);
    return {};
  }

  // Holds the lock throughout, so neither a check nor a download can change pending between the
  // verification and the start.
  Result<void> install(platform::ShellFacilities& shell) {
    std::lock_guard lock(mutex);
    if (!pending.offer || !pending.installer) return fail("no update downloaded: download it first");
    // Checked again right before starting: the bytes on disk are the bytes that were verified.
    if (auto verified = verify_update_signature(*pending.installer, pending.offer->signature, settings().public_key);
        !verified)
      return verified;
    // The default folder is made below the data folder without following a link, and the installer
    // is written through the folder reached.
    fs::path root = downloads;
    // Stays empty for a folder named by the caller, which is then used directly; only the default
    // adds updates.
    fs::path below;
    if (root.empty()) {
      auto data = app_data_dir();
      if (!data) return fail(data.error());
      root = *data;
      below = "updates";
    }
    auto folder = FolderWriter::reach(root, below);
    if (!folder) return fail("update folder: " + folder_failure_reason(folder.error()));
    // The version is fit for a file name: it passed is_newer_version, so it consists of digits and
    // dots with at most a leading v.
    const std::string name = fmt::format("corvanthe-halyx-{}-setup.exe", pending.offer->version);
    const fs::path file = root / below / name;
    const std::string_view text(reinterpret_cast<const char*>(pending.installer->data()), pending.installer->size());
    if (auto written = folder->write(name, text); !written)
      return fail(fmt::format("write {}: {}", file.string(), written.error()));
    // On failure pending is kept, so install can be tried again without a new download.
    if (auto started = shell.start_installer(file.string()); !started)
      return fail("update install failed: " + started.error());
    pending = Pending{};
    shell.exit_process(0);
    return {};
  }
};

class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(std::shared_ptr<UpdaterCore> core) : m_core(std::move(core)) {}
  std::string_view name() const override { return "updater"; }

  void handle(std::string_view command, const Call& call, ReplySlot reply, CommandContext& context) override {
    // A copy, because the command is only a view and the work below runs after this call may have
    // returned.
    const std::string name(command);
    if (name != "check" && name != "download" && name != "install" && name != "download_and_install")
      return reply.reject(fmt::format("Command plugin:updater|{} not found", command));
    // The platform's installer start is safe from any thread, so every step runs off the main loop.
    auto* events = &context.events;
    // Events and shell go into the work as plain pointers, so both must live until it has
    // finished.
    auto* shell = &context.platform.shell_facilities();
    // Progress goes to the default event unless the page names its own in onEvent; an empty or
    // non-text name is ignored.
    std::string channel = k_updater_progress_event;
    if (const auto on_event = call.arguments().find("onEvent");
        on_event != call.arguments().end() && on_event->is_string() && !on_event->get_ref<const std::string&>().empty())
      channel = on_event->get<std::string>();
    // Sharing the slot keeps the lambda copyable and lets its const body still answer the call.
    auto shared_reply = std::make_shared<ReplySlot>(std::move(reply));
    // Capturing the core by value keeps it alive until the work ends, even if the plugin is
    // destroyed first.
    context.runtime.spawn_blocking([core = m_core, name, channel, events, shell, shared_reply] {
      if (name == "check") {
        auto result = core->check();
        if (!result) return shared_reply->reject(result.error());
        return shared_reply->resolve(std::move(*result));
      }
      // The combined command does not answer here on success but goes on to install, so the page
      // gets one reply for both steps.
      if (name == "download" || name == "download_and_install") {
        if (auto done = core->download(*events, channel); !done) return shared_reply->reject(done.error());
        if (name == "download") return shared_reply->resolve(nullptr);
      }
      if (auto done = core->install(*shell); !done) return shared_reply->reject(done.error());
      shared_reply->resolve(nullptr);
    });
  }

 private:
  std::shared_ptr<UpdaterCore> m_core;
};

}  // namespace

// Only the address of settings is kept, so they must outlive the plugin and any work still running
// in the pool.
std::unique_ptr<Plugin> make_updater_plugin(const UpdaterSettings& settings, std::string current_version,
                                            std::unique_ptr<UpdateFetcher> fetcher, fs::path downloads) {
  auto core = std::make_shared<UpdaterCore>();
  core->settings_ref = &settings;
  core->current_version = std::move(current_version);
  core->fetcher = std::move(fetcher);
  core->downloads = std::move(downloads);
  return std::make_unique<UpdaterPlugin>(std::move(core));
}

std::unique_ptr<Plugin> make_updater_plugin(const UpdaterSettings& settings) {
  return make_updater_plugin(settings, k_product_version, make_curl_fetcher(settings), {});
}

}  // namespace halyx
