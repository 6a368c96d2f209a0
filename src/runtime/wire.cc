#include "runtime/wire.h"

#include <cstring>

namespace tv::runtime::wire {
namespace {

std::string dumpSafe(const nlohmann::json& j) {
  // Invalid UTF-8 from a plug-in must not throw while encoding: replace it.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// What one pass over a line finds without building anything: whether it nests too
// deeply, and the text of its last top-level "id" value (the one a parser keeps).
struct Scan {
  bool tooDeep = false;
  std::optional<std::string_view> idToken;
};

// Index just past the string token that starts at `i` (a quote); the line's end when
// the string is not closed. Jumps from quote to quote: a quote ends the string unless
// an odd number of backslashes comes before it.
std::size_t stringEnd(std::string_view line, std::size_t i) {
  const char* begin = line.data();
  const char* end = begin + line.size();
  const char* p = begin + i + 1;
  while (p < end) {
    const char* quote = static_cast<const char*>(std::memchr(p, '"', end - p));
    if (!quote)
      break;
    const char* q = quote;
    while (q > p && q[-1] == '\\')
      --q;
    if ((quote - q) % 2 == 0)
      return quote - begin + 1;
    p = quote + 1;
  }
  return line.size();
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

Scan scan(std::string_view line) {
  Scan s;
  int depth = 0;
  bool topIsObject = false;
  bool expectKey = false;  // the next string at depth 1 is a member name
  bool idNext = false;     // the next value at depth 1 is the id
  const std::size_t n = line.size();
  for (std::size_t i = 0; i < n;) {
    char c = line[i];
    if (c == '"') {
      std::size_t end = stringEnd(line, i);
      if (depth == 1 && topIsObject) {
        if (expectKey) {
          expectKey = false;
          idNext = isIdKey(line.substr(i, end - i));
        } else if (idNext) {
          s.idToken = line.substr(i, end - i);
          idNext = false;
        }
      }
      i = end;
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        if (depth == 1 && idNext) {
          s.idToken = line.substr(i, 1);  // neither text nor a number
          idNext = false;
        }
        if (++depth > kMaxDepth)
          s.tooDeep = true;  // keep going: the id may come later
        if (depth == 1) {
          topIsObject = c == '{';
          expectKey = topIsObject;
        }
        break;
      case '}':
      case ']':
        --depth;
        break;
      case ',':
        if (depth == 1 && topIsObject)
          expectKey = true;
        break;
      default:
        if (depth == 1 && idNext && c != ':' && !isSpace(c)) {
          std::size_t end = i;
          while (end < n && !isSpace(line[end]) && line[end] != ',' && line[end] != '}' &&
                 line[end] != ']')
            ++end;
          s.idToken = line.substr(i, end - i);
          idNext = false;
          i = end;
          continue;
        }
        break;
    }
    ++i;
  }
  return s;
}

// The id of a line that is refused before parsing, when its token is a valid text or
// number on its own.
std::optional<MessageId> usableId(std::optional<std::string_view> token) {
  if (!token)
    return std::nullopt;
  auto id = nlohmann::json::parse(*token, nullptr, false);
  if (!(id.is_string() || id.is_number()))
    return std::nullopt;
  return MessageId(std::string(*token));
}

std::string describeParseError(const nlohmann::json::parse_error& e) {
  // The library's own text quotes the line; a line may hold a secret, so only the
  // kind of fault and its place are told.
  std::string where = " (at byte " + std::to_string(e.byte) + ")";
  if (std::strstr(e.what(), "surrogate"))
    return "Message is not valid JSON: a text holds an unpaired surrogate" + where;
  if (std::strstr(e.what(), "UTF-8"))
    return "Message is not valid JSON: a text is not valid UTF-8" + where;
  return "Message is not valid JSON" + where;
}

Decoded decodeParsed(nlohmann::json message, std::optional<std::string_view> idToken) {
  if (!message.is_object())
    return BadMessage{std::nullopt, "Message is not a JSON object"};
  auto id = message.find("id");
  if (id == message.end()) {
    if (message.contains("control"))
      return ControlMessage{std::move(message)};
    if (message.contains("hello"))
      return HelloMessage{};
    return BadMessage{std::nullopt, "Message has no id"};
  }
  if (!(id->is_string() || id->is_number()))
    return BadMessage{std::nullopt, "Message id must be text or a number"};
  CallMessage call{
      idToken ? MessageId(std::string(*idToken)) : MessageId::FromJson(*id), {}, {}, {}};
  auto plugin = message.find("plugin");
  if (plugin == message.end() || !plugin->is_string())
    return BadMessage{std::move(call.id), "Missing plugin name"};
  auto method = message.find("method");
  if (method == message.end() || !method->is_string())
    return BadMessage{std::move(call.id), "Missing method name"};
  call.plugin = std::move(plugin->get_ref<std::string&>());
  call.method = std::move(method->get_ref<std::string&>());
  auto options = message.find("options");
  if (options == message.end()) {
    call.options = JSObject::object();
  } else {
    // Checked by the bridge once it knows the method: a "none" call is never answered.
    call.options = std::move(*options);
  }
  return call;
}

}  // namespace

MessageId MessageId::FromJson(const nlohmann::json& id) {
  return MessageId(dumpSafe(id));
}

std::string MessageId::text() const {
  if (json.empty() || json.front() != '"')
    return json;
  if (json.find('\\') == std::string::npos && json.size() >= 2)
    return json.substr(1, json.size() - 2);
  auto parsed = nlohmann::json::parse(json, nullptr, false);
  return parsed.is_string() ? parsed.get<std::string>() : json;
}

BadMessage refuseOverlong(std::string_view head) {
  head = head.substr(0, kOverlongHeadBytes);
  return BadMessage{usableId(scan(head).idToken),
                    "Message is longer than " + std::to_string(kMaxLineBytes >> 20) + " MiB"};
}

Decoded decodeCall(std::string_view line) {
  if (line.size() > kMaxLineBytes)
    return refuseOverlong(line);
  Scan s = scan(line);
  if (line.find('\0') != std::string_view::npos)
    return BadMessage{usableId(s.idToken), "Message holds a NUL byte"};
  if (s.tooDeep)
    return BadMessage{usableId(s.idToken),
                      "Message is nested more than " + std::to_string(kMaxDepth) + " levels deep"};
  nlohmann::json message;
  try {
    message = nlohmann::json::parse(line);
  } catch (const nlohmann::json::parse_error& e) {
    return BadMessage{usableId(s.idToken), describeParseError(e)};
  } catch (const nlohmann::json::exception&) {
    // The parser's only other refusal: a number beyond a double's range.
    return BadMessage{usableId(s.idToken), "Message is not valid JSON: a number is out of range"};
  }
  return decodeParsed(std::move(message), s.idToken);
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
