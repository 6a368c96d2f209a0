// The page's side of the native bridge, injected at document start in the top frame.
// One global object, `tessavine`:
//   tessavine.call(plugin, method, options)  a promise for "promise" methods, undefined
//                                            for "none" ones (before the bridge is ready,
//                                            a promise that settles once the call is sent)
//   tessavine.addListener(plugin, event, fn) a handle; handle.remove() removes it
//   tessavine.removeAllListeners(plugin)
// Every message is a wire line. Lines go out through the "tessavine" message handler
// with a reply; native answers the oldest unanswered message with every line it has
// for the page, so one message is always kept waiting to carry events.
(() => {
  "use strict";
  if (window.tessavine) return;
  const TOKEN = "@TOKEN@";
  const channel = window.webkit && window.webkit.messageHandlers.tessavine;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);

  const prefix = Math.random().toString(36).slice(2) + "-";
  let nextId = 1;
  let tables = null;  // {plugin: {method: "promise" | "none"}} once ready
  const waiting = [];  // calls made before the tables came
  const pending = new Map();  // id -> {resolve, reject}
  const listeners = new Map();  // plugin + "\n" + event -> Set of entries
  let unanswered = 0;

  function transmit(text) {
    ++unanswered;
    // A refusal means this document may not use the bridge: stop asking.
    post(TOKEN + text).then(receive, () => --unanswered);
  }
  function keepOneWaiting() {
    if (unanswered === 0) transmit("");
  }
  function receive(batch) {
    --unanswered;
    if (typeof batch === "string" && batch) {
      for (const line of batch.split("\n")) handle(line);
    }
    keepOneWaiting();
  }

  function handle(line) {
    let m;
    try {
      m = JSON.parse(line);
    } catch (e) {
      return;
    }
    if (!m || typeof m !== "object") return;
    if (m.plugins && typeof m.plugins === "object") {
      tables = m.plugins;
      for (const call of waiting.splice(0)) dispatch(call);
      return;
    }
    if (m.id === undefined) {
      if (typeof m.plugin === "string" && typeof m.event === "string") fanOut(m);
      return;
    }
    const settle = pending.get(m.id);
    if (!settle) return;  // another document's call, or already settled
    pending.delete(m.id);
    if (m.ok) {
      settle.resolve(m.data);
    } else {
      const error = new Error((m.error && m.error.message) || "Error");
      if (m.error && m.error.code !== undefined) error.code = m.error.code;
      if (m.error && m.error.data !== undefined) error.data = m.error.data;
      settle.reject(error);
    }
  }

  function fanOut(m) {
    const set = listeners.get(m.plugin + "\n" + m.event);
    if (!set) return;
    for (const entry of [...set]) {
      try {
        entry.fn(m.data);
      } catch (e) {
        queueMicrotask(() => {
          throw e;
        });
      }
    }
  }

  function isNone(plugin, method) {
    const table = tables[plugin];
    return !!table && Object.prototype.hasOwnProperty.call(table, method) &&
        table[method] === "none";
  }

  function send(plugin, method, options, settle) {
    const id = prefix + nextId++;
    if (settle) pending.set(id, settle);
    transmit(JSON.stringify({id, plugin, method, options}));
  }

  function dispatch(call) {
    if (isNone(call.plugin, call.method)) {
      send(call.plugin, call.method, call.options, null);
      call.settle.resolve(undefined);
    } else {
      send(call.plugin, call.method, call.options, call.settle);
    }
  }

  function call(plugin, method, options) {
    plugin = String(plugin);
    method = String(method);
    if (options === undefined || options === null) options = {};
    if (tables && isNone(plugin, method)) {
      send(plugin, method, options, null);
      return undefined;
    }
    return new Promise((resolve, reject) => {
      const entry = {plugin, method, options, settle: {resolve, reject}};
      if (tables) {
        dispatch(entry);
      } else {
        waiting.push(entry);
      }
    });
  }

  function addListener(plugin, eventName, fn) {
    if (typeof fn !== "function") throw new TypeError("listener must be a function");
    const key = String(plugin) + "\n" + String(eventName);
    const entry = {fn};
    if (!listeners.has(key)) listeners.set(key, new Set());
    listeners.get(key).add(entry);
    const added = call(plugin, "addListener", {eventName: String(eventName)});
    added.catch(() => {});
    let removed = null;
    return Object.freeze({
      remove() {
        if (removed) return removed;
        const set = listeners.get(key);
        if (set) {
          set.delete(entry);
          if (set.size === 0) listeners.delete(key);
        }
        removed = added.then(
            (r) => call(plugin, "removeListener", {listenerId: r.listenerId}),
            () => undefined);
        return removed;
      },
    });
  }

  function removeAllListeners(plugin) {
    const prefixKey = String(plugin) + "\n";
    for (const key of [...listeners.keys()]) {
      if (key.startsWith(prefixKey)) listeners.delete(key);
    }
    return call(plugin, "removeAllListeners", {});
  }

  Object.defineProperty(window, "tessavine", {
    value: Object.freeze({call, addListener, removeAllListeners}),
    enumerable: false,
    configurable: false,
    writable: false,
  });
  transmit(JSON.stringify({hello: true}));
})();
