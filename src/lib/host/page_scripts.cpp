/*
 * Builds the JavaScript that links a page to the shell. ipc_page_script fills two placeholders in
 * a fixed script, which then turns each invoke into a JSON message for the native handler and its
 * reply text into a value, an ArrayBuffer or a rejection. Events go the other way:
 * event_delivery_script makes a call to __deliver, which passes the payload to the callbacks
 * registered through listen.
 */
#include "host/page_scripts.h"

#include <fmt/format.h>

#include "common/json.h"

namespace halyx {
namespace {

// A second injection returns at once, keeping the existing listeners. Only replies longer than
// 2,097,152 characters with the exact head and tail are decoded in slices; if that fails, the
// whole text is parsed instead, so a change in the shell's key order costs speed but not
// correctness. SLICE must stay a multiple of 4: 1,048,576 characters are whole Base64 groups and
// give 786,432 bytes, with padding only in the last slice. toBase64 works in chunks of 0x8000
// bytes because apply passes each byte as an argument, and engines limit their number. deliver
// copies the callbacks first, so one may unlisten while it runs.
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
  // A large binary reply (a file read for Tailor can be 25 MiB) is decoded a slice at a time with
  // a turn of the event loop between slices: parsing and decoding it whole held the page for
  // hundreds of milliseconds. The shell writes such a reply as exactly {"bytes":"…","ok":true}.
  var SLICE = 1 << 20;
  var BYTES_HEAD = '{"bytes":"';
  var BYTES_TAIL = '","ok":true}';
  var turns = new MessageChannel();
  var waiting = [];
  turns.port1.onmessage = function () { var resume = waiting.shift(); if (resume) resume(); };
  function nextTurn() {
    return new Promise(function (resolve) { waiting.push(resolve); turns.port2.postMessage(0); });
  }
  function slicedBytes(replyText) {
    var text = replyText.slice(BYTES_HEAD.length, replyText.length - BYTES_TAIL.length);
    var padding = text.charAt(text.length - 2) === "=" ? 2 : text.charAt(text.length - 1) === "=" ? 1 : 0;
    var out = new Uint8Array((text.length / 4) * 3 - padding);
    var offset = 0;
    function step(start) {
      var raw = atob(text.slice(start, start + SLICE));
      for (var i = 0; i < raw.length; i++) out[offset + i] = raw.charCodeAt(i);
      offset += raw.length;
      if (start + SLICE >= text.length) return offset === out.length ? out.buffer : Promise.reject(new Error("short"));
      return nextTurn().then(function () { return step(start + SLICE); });
    }
    return step(0);
  }
  function readReply(replyText) {
    var reply = JSON.parse(replyText);
    if (!reply.ok) throw reply.error;
    return Object.prototype.hasOwnProperty.call(reply, "bytes") ? fromBase64(reply.bytes) : reply.value;
  }
  function answerOf(replyText) {
    var sliced = typeof replyText === "string" && replyText.length > 2 * SLICE &&
      replyText.lastIndexOf(BYTES_HEAD, 0) === 0 &&
      replyText.indexOf(BYTES_TAIL, replyText.length - BYTES_TAIL.length) !== -1 &&
      (replyText.length - BYTES_HEAD.length - BYTES_TAIL.length) % 4 === 0;
    if (!sliced) return readReply(replyText);
    // Anything atob refuses (a quote, an escape, padding inside) was not such a reply after all.
    return Promise.resolve().then(function () { return slicedBytes(replyText); })
      .catch(function () { return readReply(replyText); });
  }
  function invoke(cmd, args) {
    var message = { cmd: String(cmd), key: KEY };
    if (args instanceof ArrayBuffer) message.bytes = toBase64(new Uint8Array(args));
    else if (ArrayBuffer.isView(args))
      message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    else message.args = args === undefined ? {} : args;
    var text;
    try { text = JSON.stringify(message); } catch (error) { return Promise.reject(String(error)); }
    return handler.postMessage(text).then(answerOf);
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
  // dump() supplies the quotes and escapes that make the key a JavaScript string literal. The
  // placeholder has to occur in the script, since replace throws when find has returned npos.
  script.replace(script.find(placeholder), placeholder.size(), Json(std::string(invoke_key)).dump());
  // Without an origin this stays {} and Object.assign adds nothing to the page's object. With one,
  // the member is copied in before the object is frozen, so page code cannot change it afterwards.
  Json extra = Json::object();
  if (maker_origin) extra["makerOrigin"] = *maker_origin;
  const std::string extra_placeholder = "__HALYX_EXTRA__";
  script.replace(script.find(extra_placeholder), extra_placeholder.size(), extra.dump());
  return script;
}

std::string event_delivery_script(std::string_view event_name_json, std::string_view payload_json) {
  // Both arguments are pasted in as code, so they must already be JSON text, including the quotes
  // around the name: "saved" and {"n":1} give __deliver("saved", {"n":1}). The leading test makes
  // the script do nothing in a page that lacks the object.
  return fmt::format("window.__HALYX_INTERNALS__ && window.__HALYX_INTERNALS__.__deliver({}, {});", event_name_json,
                     payload_json);
}

}  // namespace halyx
