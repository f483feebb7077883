/*
 * Drives the updater plugin through its page commands, with the network and the platform replaced
 * by fakes, and tests the version and address rules directly. A fixture test puts a manifest and
 * an installer into the fake fetcher, `check` reads the manifest, and a download command then
 * fetches the installer it named. The outcome is read back from the requested addresses, the
 * recorded events and the simulated platform's records.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <map>

#include "common/base64.h"
#include "plugins/updater/update_manifest.h"
#include "plugins/updater/updater_plugin.h"
#include "testing/app_data_folder.h"
#include "testing/command_caller.h"

namespace halyx {
namespace {
using testing::CommandCaller;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;

class FakeFetcher final : public UpdateFetcher {
 public:
  std::map<std::string, Bytes> bodies;
  std::vector<std::string> requested;
  // The address is logged before the lookup, so failed requests count in `requested` too. An
  // unknown address or a body above `max_bytes` fails before a progress callback runs.
  Result<Bytes> get(const std::string& url, std::size_t max_bytes, const FetchProgress& progress) override {
    requested.push_back(url);
    const auto it = bodies.find(url);
    if (it == bodies.end()) return fail("update download failed: HTTP response code said error");
    if (it->second.size() > max_bytes) return fail("update download failed: larger than the size limit");
    if (progress.started) progress.started(it->second.size());
    // Reports the body in pieces of at most 4 bytes, the last holding the rest: 10 bytes give 4, 4
    // and 2.
    for (std::size_t at = 0; at < it->second.size(); at += 4)
      if (progress.chunk) progress.chunk(std::min<std::size_t>(4, it->second.size() - at));
    return it->second;
  }
};

struct KeyPair {
  std::uint8_t public_key[crypto_sign_PUBLICKEYBYTES];
  std::uint8_t secret_key[crypto_sign_SECRETKEYBYTES];
  KeyPair() {
    // sodium_init answers 1 when the library is already set up, as for a second KeyPair in one
    // test; a negative value means failure.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key, secret_key);
  }
  std::string public_base64() const { return base64_encode(public_key); }
  std::string sign(const Bytes& data) const {
    std::uint8_t signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, data.data(), data.size(), secret_key);
    return base64_encode(signature);
  }
};

const std::string k_manifest_url = "https://updates.test/Installers/halyx-latest.json";
const std::string k_installer_url = "https://updates.test/Installers/corvanthe-halyx-latest.exe";

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

class UpdaterTest : public ::testing::Test {
 protected:
  KeyPair release;
  TempFolder downloads;
  CommandCaller h;
  // Reads `release`, so the key pair must be declared above. The plugin takes these settings by
  // reference; declared before `updater`, they are destroyed after it.
  UpdaterSettings settings{k_manifest_url, release.public_base64(), ""};
  // Points into the fetcher handed to the plugin. It must stay above `updater`, whose initializer
  // sets it; declared below, its `= nullptr` would wipe that out.
  FakeFetcher* fetcher = nullptr;
  std::unique_ptr<Plugin> updater = [this] {
    auto owned = std::make_unique<FakeFetcher>();
    fetcher = owned.get();
    return make_updater_plugin(settings, "0.8.8", std::move(owned), downloads.path());
  }();

  // The signature is passed separately so that a test can pair an installer with one that does not
  // match. Publishing again replaces both bodies.
  void publish(const std::string& version, const Bytes& installer, const std::string& signature) {
    const Json manifest = {{"version", version},
                           {"notes", "fixes"},
                           {"platforms", {{"windows-x86_64", {{"url", k_installer_url}, {"signature", signature}}}}}};
    fetcher->bodies[k_manifest_url] = bytes_of(manifest.dump());
    fetcher->bodies[k_installer_url] = installer;
  }
  std::vector<platform::sim::ShellRecord> records(const std::string& kind) {
    return h.platform().sim_shell_facilities().records_of(kind);
  }
};

TEST_F(UpdaterTest, ASignedUpdateInstallsThroughThePlatformAndEndsTheProcess) {
  const Bytes installer = bytes_of("MZ installer bytes, ten+");
  publish("v0.9.0", installer, release.sign(installer));
  const auto offer = h.call(*updater, "check");
  ASSERT_TRUE(offer.has_value()) << offer.error();
  EXPECT_EQ(offer->json()["version"], "v0.9.0");
  EXPECT_EQ(offer->json()["currentVersion"], "0.8.8");

  const auto installed = h.call(*updater, "download_and_install");
  ASSERT_TRUE(installed.has_value()) << installed.error();
  const auto started = records("installer");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(testing::read_file(started[0].values[0]), std::string(installer.begin(), installer.end()));
  ASSERT_EQ(records("exit").size(), 1u);
  EXPECT_EQ(records("exit")[0].values[0], "0");

  std::vector<std::string> progress;
  // The 24-byte installer arrives as six chunks of 4, and their lengths must add up to the full
  // size.
  std::uint64_t received = 0;
  for (const auto& [name, payload] : h.events().events()) {
    EXPECT_EQ(name, "halyx://updater-progress");
    progress.push_back(payload["event"]);
    if (payload["event"] == "Started") {
      EXPECT_EQ(payload["data"]["contentLength"], installer.size());
    }
    if (payload["event"] == "Progress") received += payload["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(progress.front(), "Started");
  EXPECT_EQ(progress.back(), "Finished");
  EXPECT_EQ(received, installer.size());
}

TEST_F(UpdaterTest, ATamperedOrForeignSignedPayloadStartsNothing) {
  const Bytes installer = bytes_of("MZ genuine installer");
  KeyPair stranger;
  struct Case {
    const char* what;
    Bytes served;
    std::string signature;
  };
  Bytes tampered = installer;
  // Flips one bit, turning the g of "genuine" into f. The length stays the same, so a size check
  // could not notice.
  tampered[3] ^= 0x01;
  // The last case is valid Base64 but decodes to 10 bytes, where an Ed25519 signature has 64.
  const std::vector<Case> cases = {
      {"tampered payload", tampered, release.sign(installer)},
      {"signed by another key", installer, stranger.sign(installer)},
      {"signature not Base64", installer, "not a signature!"},
      {"signature too short", installer, base64_encode(Bytes(10, 1))},
  };
  for (const auto& c : cases) {
    publish("0.9.0", c.served, c.signature);
    ASSERT_TRUE(h.call(*updater, "check").has_value()) << c.what;
    const auto answer = h.call(*updater, "download_and_install");
    ASSERT_FALSE(answer.has_value()) << c.what;
    EXPECT_EQ(answer.error(), "update signature verification failed") << c.what;
    // A payload that failed verification must not stay behind as something a separate `install`
    // would start.
    const auto install = h.call(*updater, "install");
    ASSERT_FALSE(install.has_value()) << c.what;
  }
  EXPECT_TRUE(records("installer").empty());
  EXPECT_TRUE(records("exit").empty());
}

TEST_F(UpdaterTest, AVersionThatIsNotNewerIsNotOffered) {
  const Bytes installer = bytes_of("MZ");
  for (const std::string& version : std::vector<std::string>{"0.8.8", "v0.8.8", "0.8.7", "0.8.8.0", "1.x", ""}) {
    publish(version, installer, release.sign(installer));
    const auto offer = h.call(*updater, "check");
    ASSERT_TRUE(offer.has_value()) << version << ": " << offer.error();
    EXPECT_TRUE(offer->json().is_null()) << version;
    const auto download = h.call(*updater, "download");
    ASSERT_FALSE(download.has_value());
    EXPECT_EQ(download.error(), "no update to download: check for one first");
  }
  // Six rounds make six manifest requests: the refused `download` calls fetched nothing.
  EXPECT_EQ(fetcher->requested, std::vector<std::string>(6, k_manifest_url));
}

TEST_F(UpdaterTest, OnlyHttpsAddressesAreFetched) {
  const Bytes installer = bytes_of("MZ");
  const Json manifest = {
      {"version", "0.9.0"},
      {"platforms",
       {{"windows-x86_64", {{"url", "http://updates.test/i.exe"}, {"signature", release.sign(installer)}}}}}};
  fetcher->bodies[k_manifest_url] = bytes_of(manifest.dump());
  // The check passes although the installer's address is plain HTTP; that address is refused at
  // the download.
  ASSERT_TRUE(h.call(*updater, "check").has_value());
  const auto answer = h.call(*updater, "download");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "update address must use HTTPS");
  // The one request is the manifest's, so the refusal came before the fetcher was asked for the
  // installer.
  EXPECT_EQ(fetcher->requested.size(), 1u);
}

TEST(UpdateVersions, ComparePartByPart) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  // Parts compare as numbers: 0.8.10 beats 0.8.9, though as text 10 sorts before 9. A candidate
  // with an empty or non-numeric part is not newer, even 0.9.0-beta.
  for (const auto& c : std::vector<Case>{{"v0.9.0", "0.8.8", true},
                                         {"0.8.10", "0.8.9", true},
                                         {"1", "0.8.8", true},
                                         {"0.8.8", "0.8.8", false},
                                         {"0.8", "0.8.0", false},
                                         {"1.x", "0.8.8", false},
                                         {"0.9.0-beta", "0.8.8", false},
                                         {"0..9", "0.8.8", false},
                                         {"", "0.8.8", false}})
    EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(UpdateUrls, HttpsOrTheOneLoopbackOriginOfATestBuild) {
  EXPECT_TRUE(is_allowed_update_url("https://corvanthe.ai/Installers/x.exe", ""));
  EXPECT_FALSE(is_allowed_update_url("http://corvanthe.ai/Installers/x.exe", ""));
  EXPECT_FALSE(is_allowed_update_url("http://127.0.0.1:4000/x", ""));
  EXPECT_TRUE(is_allowed_update_url("http://127.0.0.1:4000/x", "http://127.0.0.1:4000"));
  // Port 40000 begins with the text of the admitted origin, so a bare prefix comparison would let
  // it through.
  EXPECT_FALSE(is_allowed_update_url("http://127.0.0.1:40000/x", "http://127.0.0.1:4000"));
  EXPECT_FALSE(is_allowed_update_url("file:///tmp/x.exe", "http://127.0.0.1:4000"));
}

}  // namespace
}  // namespace halyx
