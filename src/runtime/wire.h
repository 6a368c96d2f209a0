// The wire format between the web application and the bridge: one JSON object per
// line, whatever carries the lines (a pipe, a web view's message channel).
//
//   call      {"id": "7", "plugin": "SettingsStorage", "method": "set", "options": {...}}
//   resolved  {"id": "7", "ok": true}  or  {"id": "7", "ok": true, "data": {...}}
//   rejected  {"id": "7", "ok": false, "error": {"message": "...", "code": "...", "data": {...}}}
//   event     {"plugin": "Favorites", "event": "change", "data": {...}}
//   hello     {"hello": true}   (page → native: the page's bridge started in a new
//             document, whose listeners start empty, and needs the method tables, which
//             "plugins" answers)
//   plugins   {"plugins": {"SettingsStorage": {"getAll": "promise", ...}, ...}}
//             (native → page: every registered plug-in's methods and return styles, so
//             the page knows which methods are never answered)
//   control   {"control": "advance", ...}  with no "id": not for the bridge; the headless
//             shell's lines that drive the simulated device. A line with an "id" is a call.
//
// "options" may be absent (an empty object). "code" and "data" appear in "error" only
// when the rejection carries them.
//
// Ids are text or numbers and are echoed exactly as the call wrote them: a number's
// digits are copied, never read into a double and printed again, so 18446744073709551616
// and -0 come back as sent. The id as written is also the call's callId, so 5, 5.0, "5"
// and "\u0035" are four calls; the same id written twice is the same callId.
//
// Limits, checked before any JSON tree is built: a line holds at most kMaxLineBytes
// bytes, no NUL byte, and nests at most kMaxDepth arrays and objects. A refused line is
// answered with a rejection when it has an id: the token that follows a member name
// "id" and its colon at the top level of the outer object (the last such, as a parser
// keeps the last; a text up to its closing quote, anything else up to the next space,
// comma or closing bracket), when that token is a text or a number as JSON writes them,
// also one the parser cannot read (1e400, "\ud800"). A line over kMaxLineBytes has its
// id found the same way in the whole line; an id longer than kMaxLineBytes is none.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/core/json_depth.h"
#include "runtime/plugin_call.h"

namespace tv::runtime::wire {

inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;
inline constexpr int kMaxDepth = platform::kMaxJsonDepth;

// A call's id as the call wrote it: its JSON text, copied verbatim into the answer and
// used as the call's callId.
struct MessageId {
  explicit MessageId(std::string json) : json(std::move(json)) {}
  // The id of a parsed value (a text or a number), printed by the JSON library.
  static MessageId FromJson(const nlohmann::json& id);
  bool operator==(const MessageId&) const = default;

  std::string json;
};

struct CallMessage {
  MessageId id;
  std::string plugin;
  std::string method;
  JSObject options;  // as sent; anything but an object is refused by the bridge
};

// A line that is not a usable call. With an id it is answered with the message;
// without one it can only be reported locally.
struct BadMessage {
  std::optional<MessageId> id;
  std::string message;
};

struct HelloMessage {};

// A control line (see above): the parsed object.
struct ControlMessage {
  nlohmann::json message;
};

using Decoded = std::variant<CallMessage, BadMessage, HelloMessage, ControlMessage>;

// Checks the limits, then parses one line. Never throws.
Decoded decodeCall(std::string_view line);

// One pass over a line, given in pieces as it arrives, that finds without parsing or
// keeping the line whether it nests deeper than kMaxDepth and its id token (see above).
// Memory: the id token and a few counters. decodeCall scans every line with it.
class LineScan {
 public:
  void feed(std::string_view piece);
  // The line has ended: what was found.
  bool tooDeep() const { return tooDeep_; }
  std::optional<std::string> idToken() const;

 private:
  enum class Mode { kStructure, kString, kScalar };
  // Where the outer object's grammar is, between its members.
  enum class At { kKey, kColon, kValue, kNext };
  enum class Capture { kNone, kKey, kId };

  void structure(char c);
  void startCapture(Capture capture);
  void capture(std::string_view bytes);
  void endToken();

  Mode mode_ = Mode::kStructure;
  int depth_ = 0;
  bool tooDeep_ = false;
  bool started_ = false;   // the outer value has begun
  bool inObject_ = false;  // inside the outer value, which is an object
  At at_ = At::kKey;
  bool keyIsId_ = false;
  bool oddBackslashes_ = false;  // inside a text: the bytes so far end in an odd run of them
  Capture capture_ = Capture::kNone;
  std::string token_;
  bool tokenCut_ = false;  // longer than a token of its kind can be
  std::optional<std::string> id_;
};

// The refusal of a line longer than kMaxLineBytes, from the scan of the whole line.
BadMessage refuseOverlong(const LineScan& scan);
BadMessage refuseOverlong(std::string_view line);

std::string encodeSettlement(const MessageId& id, const Settlement& settlement);
std::string encodeSettlement(const nlohmann::json& id, const Settlement& settlement);
std::string encodeRejection(const MessageId& id, std::string_view message);
std::string encodeEvent(std::string_view plugin, std::string_view event, const JSObject& data);
// `tables`: {jsName: {method: "promise" | "none"}}.
std::string encodePluginTables(const nlohmann::json& tables);

}  // namespace tv::runtime::wire
