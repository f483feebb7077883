/*
 * Turns HTTP requests for the simulated desktop into JSON answers. A request is matched by method
 * and path, its body is parsed and checked on the calling thread, and a bad one is refused there
 * without touching the desktop. Work on the desktop's state, journal and clock is posted to the
 * main loop, so it takes its turn with the commands, and the posted work sends the answer itself.
 */
#include "sim_routes.h"

#include <algorithm>
#include <string>

#include "common/json.h"
#include "common/json_parse.h"

namespace halyx::cmdhost {
namespace {

HttpResponse answer(const Result<Json>& outcome) {
  // A failure also travels with status 200; callers tell the two apart by "ok".
  if (!outcome) return {200, Json({{"ok", false}, {"error", outcome.error()}}).dump()};
  return {200, Json({{"ok", true}, {"value", *outcome}}).dump()};
}

// Runs `work` on the main loop, which answers.
template <class Work>
void on_loop(MainLoop& loop, const Respond& respond, Work work) {
  // Captures `respond` by value because the handler has usually returned by the time the loop runs
  // this.
  loop.post([respond, work = std::move(work)]() mutable { respond(answer(work())); });
}

Result<Json> parse_body(const std::string& body) {
  auto parsed = parse_outside_json(body);
  if (!parsed && parsed.error() == k_json_not_json) return fail("the body is not JSON");
  return parsed;
}

// {"paths": ["…"]}, each a string; nullopt otherwise.
std::optional<std::vector<std::string>> paths_of(const Json& body) {
  // The object check comes first because `value` throws on other JSON types; a missing key gives
  // null, which fails the array test below.
  const Json paths = body.is_object() ? body.value("paths", Json()) : Json();
  // An empty list passes, since `all_of` is true for no elements; the picker route needs that for
  // a cancel.
  const bool valid =
      paths.is_array() && std::all_of(paths.begin(), paths.end(), [](const Json& p) { return p.is_string(); });
  if (!valid) return std::nullopt;
  return paths.get<std::vector<std::string>>();
}

}  // namespace

// Posted work holds `platform`, its desktop and `drop` by reference, so they must outlive the
// loop's queue. `request` need not: what the work needs from it is moved or copied in.
bool handle_sim_route(const HttpRequest& request, platform::sim::SimPlatform& platform, MainLoop& loop,
                      const SimDrop& drop, const Respond& respond) {
  // "/sim/journal?since=5" splits into "/sim/journal" and "since=5"; without a '?' the whole text
  // is the path.
  const std::string path = request.path.substr(0, request.path.find('?'));
  const std::string query =
      request.path.find('?') == std::string::npos ? "" : request.path.substr(request.path.find('?') + 1);
  auto& desktop = platform.desktop();
  auto reply = [&](HttpResponse response) {
    respond(std::move(response));
    return true;
  };
  // The true returned here means only that the request was taken; the work may not have run yet.
  auto later = [&](auto work) {
    on_loop(loop, respond, std::move(work));
    return true;
  };

  if (request.method == "POST" && path == "/sim/scenario") {
    auto body = parse_body(request.body);
    if (!body) return reply(answer(fail(body.error())));
    return later([&desktop, scenario = std::move(*body)]() -> Result<Json> {
      if (auto loaded = desktop.load_scenario(scenario); !loaded) return fail(loaded.error());
      // Read in the same work item as the load, so no command can run in between and alter the
      // state returned.
      return desktop.state();
    });
  }
  if (request.method == "GET" && path == "/sim/state") {
    return later([&desktop]() -> Result<Json> { return desktop.state(); });
  }
  if (request.method == "GET" && path == "/sim/journal") {
    std::uint64_t since = 0;
    if (query.starts_with("since=")) {
      try {
        since = std::stoull(query.substr(6));
      } catch (const std::exception&) {
        return reply(answer(fail("since must be a number")));
      }
    }
    return later([&platform, since]() -> Result<Json> {
      // Entries older than the journal keeps are gone; the numbering stays.
      const auto& journal = platform.journal();
      Json entries = Json::array();
      // With entries 50 to 79 kept, since=10 starts at 50, since=75 gives 75 to 79, and since=80
      // gives none; "next" is 80 each time, ready to be the following `since`.
      for (auto i = std::max(since, journal.first()); i < journal.next(); ++i) entries.push_back(journal.at(i));
      return Json{{"next", journal.next()}, {"entries", entries}};
    });
  }
  if (request.method == "POST" && path == "/sim/actions") {
    auto body = parse_body(request.body);
    if (!body) return reply(answer(fail(body.error())));
    Json actions = body->is_object() && body->contains("actions") ? (*body)["actions"] : *body;
    return later([&desktop, actions = std::move(actions)]() -> Result<Json> {
      // A single action is wrapped in a list, so `apply_actions` is always given an array.
      if (auto applied = desktop.apply_actions(actions.is_array() ? actions : Json::array({actions})); !applied)
        return fail(applied.error());
      return desktop.state();
    });
  }
  if (request.method == "POST" && path == "/sim/clock") {
    auto body = parse_body(request.body);
    if (!body) return reply(answer(fail(body.error())));
    // A missing "ms" reads as null and is refused, as is a fraction such as 2.5.
    if (!body->is_object() || !(*body)["ms"].is_number_integer()) return reply(answer(fail("the body is {\"ms\": N}")));
    const auto ms = (*body)["ms"].get<std::int64_t>();
    return later([&desktop, ms]() -> Result<Json> {
      desktop.advance(ms);
      return Json{{"clockMs", desktop.clock().now_ms()}};
    });
  }
  if (request.method == "POST" && path == "/sim/picker") {
    auto body = parse_body(request.body);
    if (!body) return reply(answer(fail(body.error())));
    const auto paths = paths_of(*body);
    if (!paths) return reply(answer(fail("the body is {\"paths\": [\"…\"]} (an empty list answers a cancel)")));
    auto& dialogs = platform.sim_shell_dialogs();
    dialogs.queue_pick_answer(*paths);
    // Counts the paths in this one answer, so a cancel reports 0.
    return reply(answer(Json{{"queued", paths->size()}}));
  }
  if (request.method == "POST" && path == "/sim/drop") {
    auto body = parse_body(request.body);
    if (!body) return reply(answer(fail(body.error())));
    auto paths = paths_of(*body);
    if (!paths) return reply(answer(fail("the body is {\"paths\": [\"…\"]}")));
    return later([&drop, paths = std::move(*paths)]() -> Result<Json> {
      drop(paths);
      return Json{{"dropped", paths.size()}};
    });
  }
  if (request.method == "GET" && path == "/sim/dialogs") {
    auto& dialogs = platform.sim_shell_dialogs();
    Json picks = Json::array();
    for (const auto& pick : dialogs.pick_requests()) picks.push_back(pick.title);
    respond(answer(Json{{"openedFolders", dialogs.opened_folders()},
                        {"revealedFiles", dialogs.revealed_files()},
                        {"pickTitles", picks}}));
    return true;
  }
  // `respond` has not been called here, so the caller must answer; a known path with the wrong
  // method also ends up here.
  return false;
}

}  // namespace halyx::cmdhost
