#include "host/page_scripts.h"

#include <fmt/format.h>

#include "common/json.h"

namespace halyx {
namespace {

constexpr std::string_view k_ipc_script = R"JS((function () {
  if (window.__HALYX_INTERNALS__) return;
  var KEY = __HALYX_KEY__;
  var handler = window.webkit.messageHandlers.halyx;
  var listeners = new Map();
  var nextId = 1;
  function toBase64(bytes) {
    var text = "";
    for (var i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function fromBase64(text) {
    var raw = atob(text);
    var out = new Uint8Array(raw.length);
    for (var i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out.buffer;
  }
  function invoke(cmd, args) {
    var message = { cmd: String(cmd), key: KEY };
    if (args instanceof ArrayBuffer) message.bytes = toBase64(new Uint8Array(args));
    else if (ArrayBuffer.isView(args))
      message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    else message.args = args === undefined ? {} : args;
    var text;
    try { text = JSON.stringify(message); } catch (error) { return Promise.reject(String(error)); }
    return handler.postMessage(text).then(function (replyText) {
      var reply = JSON.parse(replyText);
      if (!reply.ok) throw reply.error;
      return Object.prototype.hasOwnProperty.call(reply, "bytes") ? fromBase64(reply.bytes) : reply.value;
    });
  }
  function listen(event, callback) {
    var id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, callback);
    return id;
  }
  function unlisten(event, id) {
    var set = listeners.get(event);
    if (set) set.delete(id);
  }
  function deliver(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set.values()).forEach(function (callback) {
      try { callback({ event: event, payload: payload }); } catch (error) { console.error(error); }
    });
  }
  Object.defineProperty(window, "__HALYX_INTERNALS__", {
    value: Object.freeze(Object.assign({ invoke: invoke, listen: listen, unlisten: unlisten, __deliver: deliver }, __HALYX_EXTRA__)),
    writable: false,
    configurable: false,
  });
  window.__HALYX_SHELL__ = true;
})();
)JS";

}  // namespace

std::string ipc_page_script(std::string_view invoke_key, const std::optional<std::string>& maker_origin) {
  std::string script(k_ipc_script);
  const std::string placeholder = "__HALYX_KEY__";
  script.replace(script.find(placeholder), placeholder.size(), Json(std::string(invoke_key)).dump());
  Json extra = Json::object();
  if (maker_origin) extra["makerOrigin"] = *maker_origin;
  const std::string extra_placeholder = "__HALYX_EXTRA__";
  script.replace(script.find(extra_placeholder), extra_placeholder.size(), extra.dump());
  return script;
}

std::string event_delivery_script(std::string_view event_name_json, std::string_view payload_json) {
  return fmt::format("window.__HALYX_INTERNALS__ && window.__HALYX_INTERNALS__.__deliver({}, {});", event_name_json,
                     payload_json);
}

}  // namespace halyx
