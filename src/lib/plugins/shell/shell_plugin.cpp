/*
 * Lets the page open links and files with the user's default programs and run a narrow set of
 * interpreter commands. The injected script turns clicks on external links and window.open into
 * "open" calls. On the native side each call is checked before the platform acts: addresses and
 * files for "open", the program name and the form of its arguments for "execute". Both are
 * answered before handle() returns.
 */
#include "plugins/shell/shell_plugin.h"

#include <fmt/format.h>

#include "common/app_paths.h"
#include "plugins/plugin_args.h"
#include "plugins/plugins.h"
#include "plugins/shell/shell_scopes.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;

// Links with target "_blank" to web, mail or phone addresses, and window.open, go to the user's
// default handler through `open`; nothing else leaves the webview that way.
constexpr const char* k_link_script = R"JS((function () {
  if (window.__HALYX_SHELL_LINKS__) return;
  window.__HALYX_SHELL_LINKS__ = true;
  var ADMITTED = /^(https?:\/\/|mailto:|tel:)/i;
  function openExternally(href) {
    var door = window.__HALYX_INTERNALS__;
    if (!door) return;
    door.invoke("plugin:shell|open", { path: href }).catch(function (error) { console.error(error); });
  }
  document.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0) return;
    var node = event.target;
    while (node && node.nodeName !== "A") node = node.parentElement;
    if (!node || !node.href) return;
    if ((node.getAttribute("target") || "").toLowerCase() !== "_blank") return;
    if (!ADMITTED.test(node.href)) return;
    event.preventDefault();
    openExternally(node.href);
  }, true);
  window.open = function (url) {
    var href;
    try { href = new URL(String(url), document.baseURI).href; } catch (error) { return null; }
    if (ADMITTED.test(href)) openExternally(href);
    return null;
  };
})();
)JS";

// Gives the reply the shape of a finished process; the signal is always null here.
Json interpreter_reply(int code, std::string out, std::string err) {
  return {{"code", code}, {"signal", nullptr}, {"stdout", std::move(out)}, {"stderr", std::move(err)}};
}

class ShellPlugin final : public Plugin {
 public:
  // The roots are kept by reference, so they must outlive the plugin. An empty app_data means the
  // folder is looked up when needed.
  ShellPlugin(const GrantedRoots& roots, fs::path app_data) : m_roots(roots), m_app_data(std::move(app_data)) {}
  std::string_view name() const override { return "shell"; }
  std::string page_script() const override { return shell_page_script(); }

  void handle(std::string_view command, const Call& call, ReplySlot reply, CommandContext& context) override {
    if (command == "open") return reply.answer(open(call.arguments(), context));
    if (command == "execute") return reply.answer(execute(call.arguments(), context));
    reply.reject(command_not_found_text(plugin_call_name(name(), command)));
  }

 private:
  // A folder given at construction wins over the application's own, for example "/tmp/x" gives
  // "/tmp/x/artifacts". Without one, the lookup can fail and its error goes back to the page.
  Result<fs::path> artifacts_folder() const {
    if (!m_app_data.empty()) return m_app_data / "artifacts";
    auto folder = app_data_dir();
    if (!folder) return fail(folder.error());
    return *folder / "artifacts";
  }

  CallOutcome open(const Json& args, CommandContext& context) {
    auto target = plugin_args::text(args, "path");
    if (!target) return fail(target.error());
    // A null "with" counts as absent; any other value is refused, so the page cannot pick the
    // program.
    if (const auto with = args.find("with"); with != args.end() && !with->is_null())
      return fail("opening with a chosen program is not allowed");
    std::string admitted;
    if (is_openable_address(*target)) {
      admitted = *target;
    } else {
      auto artifacts = artifacts_folder();
      if (!artifacts) return fail(artifacts.error());
      // Anything that is not an openable address is treated as a local file, and has to be
      // admitted against the artifacts folder and the roots granted at this moment. The path
      // returned by the check is what gets opened, not the page's text.
      auto file = admit_local_file(*target, *artifacts, m_roots.snapshot());
      if (!file) return fail(file.error());
      admitted = file->string();
    }
    if (auto opened = context.platform.shell_facilities().open_with_default(admitted); !opened)
      return fail(opened.error());
    return CommandReply(nullptr);
  }

  CallOutcome execute(const Json& args, CommandContext& context) {
    auto program = plugin_args::text(args, "program");
    if (!program) return fail(program.error());
    if (*program != k_execute_scope)
      return fail(fmt::format("program not allowed on the configured shell scope: {}", *program));
    std::vector<std::string> arguments;
    // A missing or null list means no arguments. One item that is not a text refuses the whole
    // call, so nothing runs with part of its arguments.
    if (const auto list = args.find("args"); list != args.end() && !list->is_null()) {
      if (!list->is_array()) return fail("invalid args: expected a list of texts");
      for (const auto& item : *list) {
        if (!item.is_string()) return fail("invalid args: expected a list of texts");
        arguments.push_back(item.get<std::string>());
      }
    }
    // The result decides the route: a reveal goes to the file manager below, the other admitted
    // forms go to the interpreter.
    auto form = validate_execute_arguments(arguments);
    if (!form) return fail(form.error());
    if (*form == ExecuteForm::RevealFile) {
      // Never through the interpreter, which would read "&", "|" or "%VAR%" inside the path: the
      // file manager gets the path as its own argument, and only for a file of the artifacts folder.
      auto artifacts = artifacts_folder();
      if (!artifacts) return fail(artifacts.error());
      // Relies on the validation above: a reveal must have at least three arguments, the third at
      // least eight characters long, or the index and substr would go out of range. No granted
      // roots are passed, unlike in open().
      auto file = admit_local_file(std::string_view(arguments[2]).substr(8), *artifacts, {});
      if (!file) return fail(file.error());
      if (auto shown = context.platform.shell_dialogs().reveal_file(file->string()); !shown) return fail(shown.error());
      // No process ran, so a success with code 0 and empty output is made up to keep the reply's
      // shape the same for the page.
      return CommandReply(interpreter_reply(0, "", ""));
    }
    // An error here means the run itself failed. A command that ran and ended with a non-zero code
    // is still a successful reply carrying that code.
    auto output = context.platform.shell_facilities().run_interpreter(arguments);
    if (!output) return fail(output.error());
    return CommandReply(interpreter_reply(output->code, output->stdout_text, output->stderr_text));
  }

  const GrantedRoots& m_roots;
  fs::path m_app_data;
};

}  // namespace

// The script marks the window when it first runs, so loading it twice in one page does not send a
// click twice.
std::string shell_page_script() {
  return k_link_script;
}

std::unique_ptr<Plugin> make_shell_plugin(const GrantedRoots& roots, fs::path app_data) {
  return std::make_unique<ShellPlugin>(roots, std::move(app_data));
}

}  // namespace halyx
