#include "runtime/wire.h"

#include <cstring>

namespace tv::runtime::wire {
namespace {

std::string dumpSafe(const nlohmann::json& j) {
  // Invalid UTF-8 from a plug-in must not throw while encoding: replace it.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool isIdKey(std::string_view token) {
  if (token == "\"id\"")
    return true;
  if (token.find('\\') == std::string_view::npos)
    return false;
  auto key = nlohmann::json::parse(token, nullptr, false);
  return key.is_string() && key.get_ref<const std::string&>() == "id";
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where a number (or any other bare token) ends.
bool endsBareToken(char c) {
  return isSpace(c) || c == ',' || c == '}' || c == ']';
}

// "id" written with every letter escaped ("\u0069\u0064") is the longest member name
// that can be it.
constexpr std::size_t kLongestIdKey = 14;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A number as JSON writes it, whatever its size: one beyond a double's range is still
// an id the caller can be answered by.
bool isNumberToken(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < t.size() && isDigit(t[i]))
      ++i;
    return i > start;
  };
  if (i < t.size() && t[i] == '-')
    ++i;
  if (i < t.size() && t[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits())
      return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
      ++i;
    if (!digits())
      return false;
  }
  return i == t.size();
}

// A text as JSON writes it. An escaped unpaired surrogate is valid JSON but refused by
// the parser, so each escaped surrogate is swapped for a plain escape before the parser
// checks the rest (escapes, control characters, UTF-8).
bool isTextToken(std::string_view t) {
  std::string checked(t);
  for (std::size_t i = 1; i + 1 < checked.size(); ++i) {
    if (checked[i] != '\\')
      continue;
    ++i;  // the escaped character
    if (checked[i] == 'u' && i + 2 < checked.size() && (checked[i + 1] | 0x20) == 'd' &&
        std::strchr("89abcdefABCDEF", checked[i + 2]))
      checked[i + 1] = checked[i + 2] = '0';
  }
  return nlohmann::json::parse(checked, nullptr, false).is_string();
}

// The id of a line that is refused, when its token is a text or a number on its own:
// the answer carries it as written. The parser stops at a NUL byte, so a token holding
// one is no id.
std::optional<MessageId> usableId(std::optional<std::string> token) {
  if (!token || token->empty() || token->find('\0') != std::string::npos)
    return std::nullopt;
  if (!(token->front() == '"' ? isTextToken(*token) : isNumberToken(*token)))
    return std::nullopt;
  return MessageId(std::move(*token));
}

std::string describeParseError(const nlohmann::detail::exception& e) {
  // The library's own text quotes the line; a line may hold a secret, so only the
  // kind of fault and its place are told.
  auto* parseError = dynamic_cast<const nlohmann::json::parse_error*>(&e);
  if (!parseError)  // the parser's only other refusal: a number beyond a double's range
    return "Message is not valid JSON: a number is out of range";
  std::string where = " (at byte " + std::to_string(parseError->byte) + ")";
  if (std::strstr(e.what(), "surrogate"))
    return "Message is not valid JSON: a text holds an unpaired surrogate" + where;
  if (std::strstr(e.what(), "UTF-8"))
    return "Message is not valid JSON: a text is not valid UTF-8" + where;
  return "Message is not valid JSON" + where;
}

// Takes a message from the parser's events without building a tree for the message
// itself: "plugin" and "method" texts are kept as they come, and only "options" (and
// members a call does not have) become JSON values. Half the allocations of a call
// line are its outer object, which is never needed.
class MessageBuilder {
 public:
  using Json = nlohmann::json;
  enum class IdKind { kNone, kUsable, kOther };

  bool isObject = false;
  IdKind idKind = IdKind::kNone;
  Json idValue;
  std::optional<std::string> plugin;  // present only when the last "plugin" is text
  std::optional<std::string> method;  // likewise
  std::optional<Json> options;
  Json others;  // every other member; null until there is one
  std::optional<std::string> error;

  bool null() { return dom_ ? dom_->null() : scalar(Json(nullptr)); }
  bool boolean(bool v) { return dom_ ? dom_->boolean(v) : scalar(Json(v)); }
  bool number_integer(Json::number_integer_t v) {
    return dom_ ? dom_->number_integer(v) : scalar(Json(v));
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    return dom_ ? dom_->number_unsigned(v) : scalar(Json(v));
  }
  bool number_float(Json::number_float_t v, const std::string& text) {
    return dom_ ? dom_->number_float(v, text) : scalar(Json(v));
  }
  bool string(std::string& v) {
    if (dom_)
      return dom_->string(v);
    if (depth_ == 1 && member_ == Member::kPlugin) {
      plugin = std::move(v);
      return true;
    }
    if (depth_ == 1 && member_ == Member::kMethod) {
      method = std::move(v);
      return true;
    }
    return scalar(Json(std::move(v)));
  }
  bool binary(Json::binary_t& v) { return dom_ ? dom_->binary(v) : scalar(Json(std::move(v))); }

  bool start_object(std::size_t n) {
    if (!dom_ && depth_ == 0) {
      isObject = true;
      depth_ = 1;
      return true;
    }
    startNested();
    return dom_->start_object(n);
  }
  bool start_array(std::size_t n) {
    startNested();
    return dom_->start_array(n);
  }
  bool end_object() {
    if (!dom_) {
      depth_ = 0;
      return true;
    }
    dom_->end_object();
    endNested();
    return true;
  }
  bool end_array() {
    dom_->end_array();
    endNested();
    return true;
  }

  bool key(std::string& k) {
    if (dom_)
      return dom_->key(k);
    if (k == "id") {
      member_ = Member::kId;
    } else if (k == "plugin") {
      member_ = Member::kPlugin;
      plugin.reset();  // the last of two wins, as it would in a parsed object
    } else if (k == "method") {
      member_ = Member::kMethod;
      method.reset();
    } else if (k == "options") {
      member_ = Member::kOptions;
    } else {
      member_ = Member::kOther;
    }
    key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = describeParseError(e);
    return false;
  }

 private:
  enum class Member { kId, kPlugin, kMethod, kOptions, kOther };
  using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

  // Where the value of the current member goes. An id, plugin or method that is not
  // text is kept with the other members, so a control line keeps all of its members.
  Json& slot() {
    if (member_ == Member::kOptions)
      return options.emplace();
    return others[key_];
  }

  // A value that is not an array or object, outside any nested value.
  bool scalar(Json value) {
    if (depth_ == 0)
      return true;  // the whole message is a single value, not an object
    if (member_ == Member::kId) {
      idKind = value.is_string() || value.is_number() ? IdKind::kUsable : IdKind::kOther;
      idValue = std::move(value);
      return true;
    }
    slot() = std::move(value);
    return true;
  }

  void startNested() {
    if (dom_) {
      ++domDepth_;
      return;
    }
    if (depth_ == 1 && member_ == Member::kId)
      idKind = IdKind::kOther;
    dom_.emplace(depth_ == 0 ? scratch_ : slot(), false);
    domDepth_ = 1;
  }

  void endNested() {
    if (--domDepth_ == 0)
      dom_.reset();
  }

  int depth_ = 0;  // 1 inside the outer object
  Member member_ = Member::kOther;
  std::string key_;
  std::optional<DomParser> dom_;
  int domDepth_ = 0;
  Json scratch_;  // an outer value that is not an object
};

}  // namespace

void LineScan::feed(std::string_view piece) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  while (p < end) {
    if (mode_ == Mode::kString) {
      // Jump from quote to quote: a quote ends the text unless an odd run of
      // backslashes comes before it, which may have begun in an earlier piece.
      const char* from = p;
      for (;;) {
        const char* quote = static_cast<const char*>(std::memchr(p, '"', end - p));
        const char* stop = quote ? quote : end;
        const char* q = stop;
        while (q > p && q[-1] == '\\')
          --q;
        bool odd = ((stop - q) % 2 == 1) != (q == p && oddBackslashes_);
        if (!quote) {
          oddBackslashes_ = odd;
          capture(std::string_view(from, end - from));
          return;
        }
        oddBackslashes_ = false;
        p = quote + 1;
        if (!odd)
          break;
      }
      capture(std::string_view(from, p - from));
      mode_ = Mode::kStructure;
      endToken();
      continue;
    }
    if (mode_ == Mode::kScalar) {
      const char* from = p;
      while (p < end && !endsBareToken(*p))
        ++p;
      capture(std::string_view(from, p - from));
      if (p == end)
        return;
      mode_ = Mode::kStructure;
      endToken();
      continue;
    }
    structure(*p++);
  }
}

void LineScan::structure(char c) {
  if (isSpace(c))
    return;
  // Only the members of the outer object are read; anything out of their grammar
  // (a value without a name and colon before it, a name without a colon after it)
  // ends the member, so it gives no id.
  const bool member = inObject_ && depth_ == 1;
  switch (c) {
    case '"':
      mode_ = Mode::kString;
      if (!started_) {
        started_ = true;  // a text alone: no object, no id
      } else if (member && at_ == At::kKey) {
        startCapture(Capture::kKey);
        at_ = At::kColon;
        return;
      } else if (member) {
        startCapture(at_ == At::kValue && keyIsId_ ? Capture::kId : Capture::kNone);
        at_ = At::kNext;
      }
      return;
    case '{':
    case '[':
      if (!started_) {
        started_ = true;
        inObject_ = c == '{';
        at_ = At::kKey;
      } else if (member) {
        if (at_ == At::kValue && keyIsId_)
          id_ = std::string(1, c);  // neither text nor a number
        at_ = At::kNext;
      }
      if (++depth_ > kMaxDepth)
        tooDeep_ = true;  // keep going: the id may come later
      return;
    case '}':
    case ']':
      // The outer value has ended: members of anything after it are not read.
      if (depth_ == 0 || --depth_ == 0)
        inObject_ = false;
      return;
    case ',':
      if (member) {
        at_ = At::kKey;
        keyIsId_ = false;
      }
      return;
    case ':':
      if (member) {
        at_ = at_ == At::kColon ? At::kValue : At::kNext;
        if (at_ == At::kNext)
          keyIsId_ = false;
      }
      return;
    default:
      if (!started_) {
        started_ = true;
      } else if (member) {
        if (at_ == At::kValue && keyIsId_) {
          startCapture(Capture::kId);
          token_ += c;
          mode_ = Mode::kScalar;
        }
        at_ = At::kNext;
      }
      return;
  }
}

void LineScan::startCapture(Capture capture) {
  capture_ = capture;
  token_.clear();
  tokenCut_ = false;
  if (capture == Capture::kId)
    id_.reset();  // a later "id" replaces an earlier one, whatever it turns out to be
  if (capture != Capture::kNone && mode_ == Mode::kString)
    token_ += '"';
}

void LineScan::capture(std::string_view bytes) {
  if (capture_ == Capture::kNone || tokenCut_)
    return;
  std::size_t room = (capture_ == Capture::kKey ? kLongestIdKey : kMaxLineBytes) - token_.size();
  if (bytes.size() > room) {
    tokenCut_ = true;
    token_.clear();
    return;
  }
  token_ += bytes;
}

void LineScan::endToken() {
  if (capture_ == Capture::kKey)
    keyIsId_ = !tokenCut_ && isIdKey(token_);
  else if (capture_ == Capture::kId && !tokenCut_)
    id_ = std::move(token_);
  capture_ = Capture::kNone;
  token_.clear();
}

std::optional<std::string> LineScan::idToken() const {
  // A bare token ends with the line; a text that is still open is no id.
  if (mode_ == Mode::kScalar && capture_ == Capture::kId && !tokenCut_)
    return token_;
  if (capture_ == Capture::kId)
    return std::nullopt;
  return id_;
}

MessageId MessageId::FromJson(const nlohmann::json& id) {
  return MessageId(dumpSafe(id));
}

BadMessage refuseOverlong(const LineScan& scan) {
  return BadMessage{usableId(scan.idToken()),
                    "Message is longer than " + std::to_string(kMaxLineBytes >> 20) + " MiB"};
}

BadMessage refuseOverlong(std::string_view line) {
  LineScan scan;
  scan.feed(line);
  return refuseOverlong(scan);
}

Decoded decodeCall(std::string_view line) {
  if (line.size() > kMaxLineBytes)
    return refuseOverlong(line);
  LineScan s;
  s.feed(line);
  if (line.find('\0') != std::string_view::npos)
    return BadMessage{usableId(s.idToken()), "Message holds a NUL byte"};
  if (s.tooDeep())
    return BadMessage{usableId(s.idToken()),
                      "Message is nested more than " + std::to_string(kMaxDepth) + " levels deep"};
  MessageBuilder m;
  bool parsed = nlohmann::json::sax_parse(line, &m);
  if (m.error || !parsed)
    return BadMessage{usableId(s.idToken()), m.error.value_or("Message is not valid JSON")};
  if (!m.isObject)
    return BadMessage{std::nullopt, "Message is not a JSON object"};
  if (m.idKind == MessageBuilder::IdKind::kNone) {
    if (m.others.contains("control")) {
      nlohmann::json message = std::move(m.others);
      if (m.plugin)
        message["plugin"] = std::move(*m.plugin);
      if (m.method)
        message["method"] = std::move(*m.method);
      if (m.options)
        message["options"] = std::move(*m.options);
      return ControlMessage{std::move(message)};
    }
    if (m.others.contains("hello"))
      return HelloMessage{};
    return BadMessage{std::nullopt, "Message has no id"};
  }
  if (m.idKind == MessageBuilder::IdKind::kOther)
    return BadMessage{std::nullopt, "Message id must be text or a number"};
  // The scan saw the same last "id" the parser kept; its text is the id as written.
  auto token = s.idToken();
  MessageId id = token ? MessageId(std::move(*token)) : MessageId::FromJson(m.idValue);
  if (!m.plugin)
    return BadMessage{std::move(id), "Missing plugin name"};
  if (!m.method)
    return BadMessage{std::move(id), "Missing method name"};
  // Options are checked by the bridge once it knows the method: a "none" call is
  // never answered.
  return CallMessage{std::move(id), std::move(*m.plugin), std::move(*m.method),
                     m.options ? std::move(*m.options) : JSObject::object()};
}

std::string encodeSettlement(const MessageId& id, const Settlement& s) {
  // Written directly: the id is copied as sent, and building a JSON object only to
  // print it doubles the cost of the most common answer.
  std::string out;
  out.reserve(id.json.size() + 32);
  out += "{\"id\":";
  out += id.json;
  if (s.ok) {
    out += ",\"ok\":true";
    if (s.data) {
      out += ",\"data\":";
      out += dumpSafe(*s.data);
    }
    out += '}';
    return out;
  }
  nlohmann::json error = {{"message", s.rejection ? s.rejection->message : std::string()}};
  if (s.rejection && s.rejection->code)
    error["code"] = *s.rejection->code;
  if (s.rejection && s.rejection->data)
    error["data"] = *s.rejection->data;
  out += ",\"ok\":false,\"error\":";
  out += dumpSafe(error);
  out += '}';
  return out;
}

std::string encodeSettlement(const nlohmann::json& id, const Settlement& s) {
  return encodeSettlement(MessageId::FromJson(id), s);
}

std::string encodeRejection(const MessageId& id, std::string_view message) {
  Settlement s{false, std::nullopt, Rejection{std::string(message)}};
  return encodeSettlement(id, s);
}

std::string encodeEvent(std::string_view plugin, std::string_view event, const JSObject& data) {
  nlohmann::json out = {{"plugin", plugin}, {"event", event}, {"data", data}};
  return dumpSafe(out);
}

std::string encodePluginTables(const nlohmann::json& tables) {
  return dumpSafe({{"plugins", tables}});
}

}  // namespace tv::runtime::wire
