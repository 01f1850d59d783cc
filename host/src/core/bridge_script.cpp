/*
 * Builds the JavaScript that links a page to the host: one script that defines the page's bridge
 * object, and short statements that call into it. In the page, invoke numbers each call and keeps
 * its promise until a settle statement with the same id arrives, while emit statements reach the
 * listeners or wait in a queue. The defining script has to run first, because the other statements
 * use its object.
 */
#include "core/bridge_script.h"

namespace velarix {

namespace {

// ensure_ascii keeps U+2028/U+2029 and any other oddity out of the script text.
std::string to_js(const nlohmann::json& value) {
  // Invalid UTF-8 is replaced instead of making dump throw, so text such as an oddly encoded file
  // name still gets through.
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Queued events go out through setTimeout, so listen has returned its unsubscribe function before
// the handler runs. The queue holds eight, and a ninth event pushes out the oldest. Emitting walks
// a copy of the set, so handlers may add or remove listeners, and an error from one is rethrown
// later so the others still run.
constexpr std::string_view kScript = R"js((() => {
  'use strict';
  if (window !== window.top || window.__VELARIX_HOST__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers ? handlers.velarix : window.chrome && window.chrome.webview;
  if (!channel) return;
  // Captured now, before any page script can replace them.
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const key = '@KEY@';
  const pending = new Map();
  const listeners = new Map();
  // Events nobody listens to yet (a drop onto the drawn landing before the page's code
  // runs) wait for the first listener of their name; a few at most.
  const unheard = [];
  let nextId = 1;
  const host = Object.freeze({
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        try {
          post(stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args, key }));
        } catch (e) {
          pending.delete(id);
          reject(e);
        }
      });
    },
    listen(event, handler) {
      if (typeof handler !== 'function') throw new TypeError('handler must be a function');
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = (payload) => handler(payload);
      set.add(entry);
      for (let i = 0; i < unheard.length;) {
        if (unheard[i].event !== event) { i++; continue; }
        const { payload } = unheard.splice(i, 1)[0];
        setTimeout(() => { if (set.has(entry)) entry(payload); });
      }
      return () => { set.delete(entry); };
    },
    __settle(id, ok, value) {
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (ok) p.resolve(value);
      else p.reject(new Error(String(value)));
    },
    __emit(event, payload) {
      const set = listeners.get(event);
      if (!set || set.size === 0) {
        unheard.push({ event, payload });
        if (unheard.length > 8) unheard.shift();
        return;
      }
      for (const h of [...set]) {
        try { h(payload); } catch (e) { setTimeout(() => { throw e; }); }
      }
    },
  });
  Object.defineProperty(window, '__VELARIX_HOST__', {
    value: host, writable: false, configurable: false, enumerable: false,
  });
})();
)js";

}  // namespace

std::string bridge_script(std::string_view key) {
  std::string s(kScript);
  constexpr std::string_view marker = "@KEY@";
  // Replaces the first marker only, so the script must contain it exactly once; with none, find
  // returns npos and replace throws.
  s.replace(s.find(marker), marker.size(), key);  // key is hex: no quoting needed
  return s;
}

std::string settle_script(const Reply& reply) {
  // A successful reply with id 7 and a null value becomes "void
  // window.__VELARIX_HOST__.__settle(7,true,null);".
  return "void window.__VELARIX_HOST__.__settle(" + std::to_string(reply.id) + "," +
         (reply.ok ? "true" : "false") + "," + to_js(reply.value) + ");";
}

std::string emit_script(std::string_view event, const nlohmann::json& payload) {
  return "void window.__VELARIX_HOST__.__emit(" + to_js(nlohmann::json(std::string(event))) + "," +
         to_js(payload) + ");";
}

}  // namespace velarix
