// The page's side of the native bridge, injected at document start in the top frame.
// One global object, `tessavine`:
//   tessavine.call(plugin, method, options)  always a promise: the answer of a
//                                            "promise" method; for a "none" method one
//                                            that resolves (to undefined) once handled
//   tessavine.addListener(plugin, event, fn) a handle; handle.remove() removes it
//   tessavine.removeAllListeners(plugin)
// Messages go out through the "tessavine" message handler with a reply. Each one is
// the token, this document's id, a kind letter and its text:
//   h  the hello wire line: this document is now the one showing
//   m  a wire line (a call)
//   w  nothing: kept by native to carry its next lines (answers, events)
//   c  a console message or an uncaught error, for native's log
// Native answers "h" and "m" once it has handled them, "c" at once, each with the
// lines it has for the page by then (usually the call's answer), and keeps exactly one
// "w" of the showing document waiting for lines that come later; so nothing piles up
// per call, and a reply never goes to a document that is gone.
(() => {
  "use strict";
  if (window.tessavine) return;
  const TOKEN = "@TOKEN@";
  const channel = window.webkit && window.webkit.messageHandlers.tessavine;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;

  const random = new Uint8Array(8);
  crypto.getRandomValues(random);
  const DOCUMENT = Array.from(random, (b) => b.toString(16).padStart(2, "0")).join("");
  const prefix = DOCUMENT + "-";
  let nextId = 1;
  let tables = null;  // {plugin: {method: "promise" | "none"}} once ready
  const waiting = [];  // calls made before the tables came
  const pending = new Map();  // id -> {resolve, reject}
  const listeners = new Map();  // plugin + "\n" + event -> Set of entries
  let closed = false;  // native refused this document

  // One message out. `answered` takes the reply; `refused` the error, once this
  // document's bridge is closed by it. A call passes its own two, so that each call
  // costs one promise reaction.
  function rethrow(e) {
    throw e;
  }
  function transmit(kind, text, answered = receive, refused = rethrow) {
    if (closed) {
      return Promise.reject(new Error("The bridge is closed to this page")).catch(refused);
    }
    return post(TOKEN + DOCUMENT + kind + text).then(answered, (e) => {
      closed = true;
      return refused(e);
    });
  }
  function wait() {
    transmit("w", "").then(wait, () => {});
  }
  function receive(batch) {
    if (typeof batch !== "string" || !batch) return;
    if (batch.indexOf("\n") < 0) {
      handle(batch);
    } else {
      for (const line of batch.split("\n")) handle(line);
    }
  }

  function handle(line) {
    let m;
    try {
      m = JSON.parse(line);
    } catch (e) {
      return;
    }
    if (!m || typeof m !== "object") return;
    if (m.id === undefined) {
      if (m.plugins && typeof m.plugins === "object") {
        tables = m.plugins;
        for (const call of waiting.splice(0)) dispatch(call);
      } else if (typeof m.plugin === "string" && typeof m.event === "string") {
        fanOut(m);
      }
      return;
    }
    const settle = pending.get(m.id);
    if (!settle) return;  // already settled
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

  // One call, its options already encoded, goes out; a "none" call settles once
  // handled.
  function dispatch(call) {
    const settle = call.settle;
    // The id is hexadecimal digits, "-" and decimal digits: nothing to escape.
    const id = prefix + nextId++;
    const none = isNone(call.plugin, call.method);
    if (!none) pending.set(id, settle);
    transmit("m", "{\"id\":\"" + id + "\",\"plugin\":" + stringify(call.plugin) +
                      ",\"method\":" + stringify(call.method) + call.options + "}",
             none ? (batch) => {
               receive(batch);
               settle.resolve(undefined);
             } : receive,
             (e) => {
               pending.delete(id);
               settle.reject(e);
             });
  }

  function call(plugin, method, options) {
    plugin = String(plugin);
    method = String(method);
    if (options === undefined || options === null) options = {};
    // Encoded now, so a value JSON cannot hold fails this call alone, at once.
    let encoded;
    try {
      encoded = stringify(options);
    } catch (e) {
      return Promise.reject(new TypeError(
          "Options of " + plugin + "." + method + " cannot be sent: " + e.message));
    }
    return new Promise((resolve, reject) => {
      const entry = {
        plugin,
        method,
        options: encoded === undefined ? "" : ",\"options\":" + encoded,
        settle: {resolve, reject},
      };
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

  // The page's console and its uncaught errors, with their source and line, go to
  // native's log, where the developer's terminal shows them.
  function text(value) {
    if (typeof value === "string") return value;
    if (value instanceof Error) return value.stack ? value + "\n" + value.stack : String(value);
    try {
      const json = stringify(value);
      if (json !== undefined) return json;
    } catch (e) {
    }
    return String(value);
  }
  function report(kind, where, message) {
    transmit("c", kind + (where ? " " + where : "") + ": " + message).catch(() => {});
  }
  function callerOf(stack) {
    // The frame below the console wrapper: "name@url:line:column".
    const frame = String(stack || "").split("\n")[1] || "";
    const at = frame.lastIndexOf("@");
    return at >= 0 ? frame.slice(at + 1) : frame;
  }
  for (const level of ["log", "info", "warn", "error", "debug"]) {
    const original = console[level];
    if (typeof original !== "function") continue;
    console[level] = function(...args) {
      original.apply(console, args);
      report("console." + level, callerOf(new Error().stack), args.map(text).join(" "));
    };
  }
  window.addEventListener("error", (e) => {
    if (!(e instanceof ErrorEvent)) return;  // a resource that failed to load
    const where = e.filename ? e.filename + ":" + e.lineno + ":" + e.colno : "";
    report("uncaught error", where, e.message);
  });
  window.addEventListener("unhandledrejection", (e) => {
    report("unhandled rejection", "", text(e.reason));
  });

  Object.defineProperty(window, "tessavine", {
    value: Object.freeze({call, addListener, removeAllListeners}),
    enumerable: false,
    configurable: false,
    writable: false,
  });
  transmit("h", stringify({hello: true})).then(wait, () => {});
})();
