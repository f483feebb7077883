/*
 * Checks which targets the shell plugin hands to the desktop and which it refuses, at two levels.
 * The OpenScope and ExecuteScope tests call the validators directly on tables of input; the file
 * cases use real files and symlinks in a temporary folder, because admission depends on what a
 * path resolves to. The ShellPluginTest cases send similar input through the plugin's commands and
 * then read what the simulated platform recorded, so that a refusal shows both as an error and as
 * a missing record. OpenFixture supplies the folder tree to the OpenScope and the plugin tests
 * alike.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "plugins/shell/shell_plugin.h"
#include "plugins/shell/shell_scopes.h"
#include "testing/app_data_folder.h"
#include "testing/command_caller.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;
using testing::CommandCaller;
using testing::TempFolder;
using testing::write_file;

// App data with one artifact, a Tailor root with one document, a file outside both, and a link
// inside artifacts that points outside.
struct OpenFixture {
  // Declared first because the paths below are built from it and members are initialised in
  // declaration order.
  TempFolder temp;
  fs::path app_data = temp.path() / "data";
  fs::path artifact = app_data / "artifacts" / "run-1" / "report.md";
  fs::path root = temp.path() / "imports";
  fs::path document = root / "notes.txt";
  fs::path sibling = temp.path() / "imports2" / "secret.txt";  // shares a prefix with the root, not a component
  fs::path outside = temp.path() / "outside.txt";
  fs::path link = app_data / "artifacts" / "escape.txt";
  // The artifacts folder is not listed here: admit_local_file takes it as an argument of its own,
  // with a looser rule on extensions.
  std::set<std::string> roots{root.string()};

  OpenFixture() {
    write_file(artifact, "report");
    write_file(document, "notes");
    write_file(sibling, "secret");
    write_file(outside, "outside");
    // create_symlink makes no parent folders, so the artifact, which lies below the same folder,
    // has to be written first. The link's target exists too, so the link is refused for where it
    // leads and not for being broken.
    fs::create_symlink(outside, link);
  }
};

TEST(OpenScope, AdmitsAddressesAndFilesUnderTheirFolders) {
  OpenFixture f;
  struct Case {
    std::string target;
    bool admitted;
  };
  // Both files are really written, so the outcome turns on the name alone: a blank is accepted in
  // a path, while the line feed is refused before the path is looked up.
  const fs::path blank_name = f.app_data / "artifacts" / "run 2" / "my report.md";
  const fs::path control_name = f.app_data / "artifacts" / "run-1" / "a\nb.md";
  write_file(blank_name, "report");
  write_file(control_name, "report");
  const std::vector<Case> cases = {
      {"https://example.com/x", true},
      {blank_name.string(), true},  // local paths keep their blanks
      {control_name.string(), false},
      {"https://example.com/a b", false},
      {"http://example.com\r\nHost: x", false},
      {"https://example.com/\t", false},
      {"mailto:a@b\nbcc:c@d", false},
      {"mailto:a@b c", false},
      {"tel:123 456", false},
      {"tel:1\x7f", false},
      {std::string("https://example.com/\0x", 22), false},
      {"http://example.com", true},
      {"mailto:a@b", true},
      {"tel:123", true},
      {f.artifact.string(), true},
      {f.document.string(), true},
      {"https://", false},
      {"https:///x", false},
      {"mailto:", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/tmp/x", false},
      {f.outside.string(), false},
      {f.link.string(), false},
      {f.sibling.string(), false},
      {(f.app_data / "artifacts" / ".." / ".." / "outside.txt").string(), false},
      {(f.app_data / "artifacts").string(), false},  // a folder, not a file
      {"artifacts/run-1/report.md", false},          // relative
  };
  for (const auto& c : cases) {
    const bool admitted =
        is_openable_address(c.target) || admit_local_file(c.target, f.app_data / "artifacts", f.roots).has_value();
    EXPECT_EQ(admitted, c.admitted) << c.target;
  }
}

// Under an imported folder a program, script, link or installer would run when opened, so the
// scope refuses those extensions there (any case, also behind a link); the artifacts folder is
// the app's own output and keeps them.
TEST(OpenScope, RefusesRunnableFilesUnderImportedRoots) {
  OpenFixture f;
  const std::string refusal = "path not allowed on the configured scope: ";
  // The last two entries, "BAT" and "Js", cover the lower-casing of the extension before it is
  // looked up.
  for (const std::string extension :
       {"exe", "com", "bat", "cmd", "ps1", "psm1", "vbs", "vbe", "js",  "jse", "wsf", "wsh", "hta",
        "lnk", "url", "msi", "msp", "scr", "pif",  "cpl", "jar", "reg", "sh",  "BAT", "Js"}) {
    const fs::path file = f.root / ("run." + extension);
    write_file(file, "payload");
    // The file exists under a granted root, which leaves only its extension as a reason to refuse.
    // The error must quote the target as it was passed in.
    const auto admitted = admit_local_file(file.string(), f.app_data / "artifacts", f.roots);
    ASSERT_FALSE(admitted.has_value()) << file;
    EXPECT_EQ(admitted.error(), refusal + file.string());
  }
  const fs::path script = f.root / "tool.ps1";
  const fs::path disguised = f.root / "tool.txt";
  write_file(script, "payload");
  // The name as given ends in ".txt" and passes the first extension check; the resolved path ends
  // in ".ps1" and fails the second. Checking the given name alone would admit it.
  fs::create_symlink(script, disguised);
  EXPECT_FALSE(admit_local_file(disguised.string(), f.app_data / "artifacts", f.roots).has_value());
  // Extensions outside the list are admitted, and so is a name without one, where there is nothing
  // to look up.
  for (const fs::path& kept : {f.root / "notes.md", f.root / "archive.zip", f.root / "no_extension"}) {
    write_file(kept, "text");
    EXPECT_TRUE(admit_local_file(kept.string(), f.app_data / "artifacts", f.roots).has_value()) << kept;
  }
  // admit_local_file tests for the artifacts folder before it tests the extension, so this ".js"
  // file passes. With the two steps swapped it would be refused.
  const fs::path own_script = f.app_data / "artifacts" / "run-1" / "export.js";
  write_file(own_script, "text");
  EXPECT_TRUE(admit_local_file(own_script.string(), f.app_data / "artifacts", f.roots).has_value());
}

// Characters that hide or reorder what the user sees are refused in addresses and in names of
// files that exist under an admitted folder; other non-ASCII text passes.
TEST(OpenScope, RefusesInvisibleAndReorderingCharacters) {
  OpenFixture f;
  const std::string refusal = "path not allowed on the configured scope: ";
  const std::vector<std::string> hidden = {
      "\u0085", "\u2028", "\u2029", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066",
      "\u2067", "\u2068", "\u2069", "\u200B", "\u200C", "\u200D", "\u200E", "\u200F", "\u00A0",
      "\u3000", "\u1680", "\u2000", "\u2007", "\u200A", "\u202F", "\u205F", "\uFEFF", "\u0080",
  };
  for (const auto& character : hidden) {
    // The file exists under artifacts, so neither its place nor its absence can explain the
    // refusal; only the character in its name is left.
    const fs::path file = f.app_data / "artifacts" / "run-1" / ("report" + character + "txt.md");
    write_file(file, "report");
    for (const std::string& target :
         {"https://example.com/a" + character + "b", "mailto:a@b" + character, file.string()}) {
      EXPECT_FALSE(is_openable_address(target)) << target;
      // The address targets go in here as well: hidden characters are looked for before the path
      // is checked for being absolute, and both refusals carry the same text.
      const auto admitted = admit_local_file(target, f.app_data / "artifacts", f.roots);
      ASSERT_FALSE(admitted.has_value()) << target;
      EXPECT_EQ(admitted.error(), refusal + target);
    }
  }
  // The byte 0xC3 opens a two-byte UTF-8 sequence whose second byte is missing. Decoding it yields
  // a negative code point, which is refused just like a hidden character.
  EXPECT_FALSE(admit_local_file(f.artifact.string() + "\xC3", f.app_data / "artifacts", f.roots).has_value());
  const fs::path accented = f.app_data / "artifacts" / "run-1" / "r\u00E9sum\u00E9 \u65E5\u672C.md";
  write_file(accented, "report");
  EXPECT_TRUE(admit_local_file(accented.string(), f.app_data / "artifacts", f.roots).has_value());
  EXPECT_TRUE(is_openable_address("https://example.com/caf\u00E9"));
}

// Two arguments admit any non-empty command line without a NUL, while the longer forms must match
// word for word except for the revealed path and the port digits. Several refused rows change one
// detail of an admitted one, such as the title "x" in place of the empty one or the port "92a2"
// with a letter in it.
TEST(ExecuteScope, AdmitsExactlyTheFourForms) {
  const std::string port = "--remote-debugging-port=9222";
  struct Case {
    std::vector<std::string> args;
    std::optional<ExecuteForm> form;
  };
  const std::vector<Case> cases = {
      {{"/c", "dir"}, ExecuteForm::CommandLine},
      {{"/c", "powershell", "-NoProfile", "-Command", k_clipboard_script}, ExecuteForm::ReadClipboard},
      {{"/c", "explorer", "/select,C:\\out\\a.txt"}, ExecuteForm::RevealFile},
      {{"/c", "start", "", "chrome", port, k_debug_profile_argument}, ExecuteForm::DebugBrowser},
      {{}, std::nullopt},
      {{"/c"}, std::nullopt},
      {{"/k", "dir"}, std::nullopt},
      {{"/c", ""}, std::nullopt},
      {{"/c", "a", "b"}, std::nullopt},
      {{"/c", "powershell", "-NoProfile", "-Command", "Get-Clipboard"}, std::nullopt},
      {{"/c", "explorer", "C:\\out"}, std::nullopt},
      {{"/c", "explorer", "/select,"}, std::nullopt},
      {{"/c", "start", "", "chrome", "--remote-debugging-port=92a2", k_debug_profile_argument}, std::nullopt},
      {{"/c", "start", "", "chrome", "--remote-debugging-port=", k_debug_profile_argument}, std::nullopt},
      {{"/c", "start", "", "chrome", port, "--user-data-dir=C:\\elsewhere"}, std::nullopt},
      {{"/c", "start", "x", "chrome", port, k_debug_profile_argument}, std::nullopt},
      {{"/c", "start", "", "chrome", port, k_debug_profile_argument, "--extra"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto form = validate_execute_arguments(c.args);
    std::string shown;
    // Brackets keep empty arguments visible in a failure message: "/c" followed by an empty text
    // prints as "[/c][]".
    for (const auto& a : c.args) shown += "[" + a + "]";
    if (c.form) {
      ASSERT_TRUE(form.has_value()) << shown;
      EXPECT_EQ(*form, *c.form) << shown;
    } else {
      ASSERT_FALSE(form.has_value()) << shown;
      // The text is the same whichever check failed, so it does not tell the caller which argument
      // was wrong.
      EXPECT_EQ(form.error(), "program not allowed on the configured shell scope: cmd");
    }
  }
}

// The roots the composition grants, here the fixture's one root.
class FixedRoots final : public GrantedRoots {
 public:
  explicit FixedRoots(std::set<std::string> roots) : m_roots(std::move(roots)) {}
  std::set<std::string> snapshot() const override { return m_roots; }

 private:
  std::set<std::string> m_roots;
};

// Member order matters here: `roots` and `shell` are built from `f`, and since members are
// destroyed in reverse, the plugin goes before the roots it refers to.
class ShellPluginTest : public ::testing::Test {
 protected:
  // Kinds used below are "open", for targets given to the default handler, and "interpreter", for
  // command runs.
  std::vector<platform::sim::ShellRecord> records(const std::string& kind) {
    return h.platform().sim_shell_facilities().records_of(kind);
  }
  OpenFixture f;
  CommandCaller h;
  FixedRoots roots{{f.root.string()}};
  std::unique_ptr<Plugin> shell = make_shell_plugin(roots, f.app_data);
};

TEST_F(ShellPluginTest, OpenHandsAdmittedTargetsToTheDefaultHandlerOnly) {
  EXPECT_TRUE(h.call(*shell, "open", {{"path", "https://example.com/x"}}).has_value());
  EXPECT_TRUE(h.call(*shell, "open", {{"path", f.document.string()}}).has_value());
  const auto refused = h.call(*shell, "open", {{"path", "file:///etc/passwd"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "path not allowed on the configured scope: file:///etc/passwd");
  // The link lies inside artifacts but resolves to outside.txt, so the plugin has to refuse it
  // although its own path looks admissible.
  EXPECT_FALSE(h.call(*shell, "open", {{"path", f.link.string()}}).has_value());
  // Four calls leave two records, so neither refused target reached the handler. The address
  // arrives unchanged, while the file arrives as its canonical path, the one that was actually
  // checked.
  const auto opened = records("open");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].values[0], "https://example.com/x");
  EXPECT_EQ(opened[1].values[0], fs::canonical(f.document).string());
}

TEST_F(ShellPluginTest, ExecuteRunsTheInterpreterAndReadsTheSimulatedClipboard) {
  // The console ends its output with one line break, so a text ending in one keeps it once the
  // reader has taken the console's off.
  const std::pair<std::string, std::string> clipboard_cases[] = {
      {"copied text", "copied text\n"}, {"a\n", "a\n\n"}, {"a\r\n", "a\r\n\n"}, {"", ""}};
  // Printed output is the clipboard text plus one line feed, so "a\r\n" comes out as "a\r\n\n"; an
  // empty clipboard prints nothing at all.
  for (const auto& [text, printed] : clipboard_cases) {
    h.platform().clipboard().set_text(text);
    const auto clip = h.call(
        *shell, "execute",
        {{"program", "corvanthe-cmd"}, {"args", {"/c", "powershell", "-NoProfile", "-Command", k_clipboard_script}}});
    ASSERT_TRUE(clip.has_value()) << clip.error();
    EXPECT_EQ(clip->json()["stdout"], printed) << text;
    EXPECT_EQ(clip->json()["code"], 0);
  }

  // Scripts the simulated interpreter to answer this argument list with exit code 3 and text on
  // both streams. The call must still succeed: a non-zero code is part of the answer, not an error
  // of the command.
  h.platform().sim_shell_facilities().script_interpreter({"/c", "dir"}, {3, "listing", "oops"});
  const auto dir = h.call(*shell, "execute", {{"program", "corvanthe-cmd"}, {"args", {"/c", "dir"}}});
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->json(), Json({{"code", 3}, {"signal", nullptr}, {"stdout", "listing"}, {"stderr", "oops"}}));

  // One call has a wrong program name with valid arguments, the other the right name with "/k", so
  // each of the two checks is seen to refuse by itself.
  EXPECT_FALSE(h.call(*shell, "execute", {{"program", "cmd"}, {"args", {"/c", "dir"}}}).has_value());
  EXPECT_FALSE(h.call(*shell, "execute", {{"program", "corvanthe-cmd"}, {"args", {"/k", "dir"}}}).has_value());
  // Four clipboard reads and one "dir" make five runs; the two refused calls add none.
  EXPECT_EQ(records("interpreter").size(), 5u);
}

TEST_F(ShellPluginTest, RevealGoesStraightToTheFileManagerAndOnlyForArtifacts) {
  const auto shown =
      h.call(*shell, "execute",
             {{"program", "corvanthe-cmd"}, {"args", {"/c", "explorer", "/select," + f.artifact.string()}}});
  ASSERT_TRUE(shown.has_value()) << shown.error();
  // A path that the interpreter would have read as two commands never reaches it.
  const auto injected = h.call(
      *shell, "execute",
      {{"program", "corvanthe-cmd"}, {"args", {"/c", "explorer", "/select," + f.artifact.string() + " & calc"}}});
  // validate_execute_arguments would accept this argument, as it checks only the prefix, a
  // non-empty rest and the absence of a NUL. No file has the name ending in " & calc", however.
  EXPECT_FALSE(injected.has_value());
  // The document lies under a granted root, where `open` admits it, yet revealing it is refused:
  // the roots do not widen this form.
  EXPECT_FALSE(h.call(*shell, "execute",
                      {{"program", "corvanthe-cmd"}, {"args", {"/c", "explorer", "/select," + f.document.string()}}})
                   .has_value());
  const auto revealed = h.platform().sim_shell_dialogs().revealed_files();
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(revealed[0], fs::canonical(f.artifact).string());
  // Even the successful reveal leaves no interpreter record, although its arguments are spelled as
  // a command for it.
  EXPECT_TRUE(records("interpreter").empty());
}

}  // namespace
}  // namespace halyx
