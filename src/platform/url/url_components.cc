/*
 * Parses URL references by first validating the whole text with uriparser and then splitting it by
 * hand into optional parts, checking the port's digits. url() joins the parts and validates the
 * result the same way. The query-item methods convert between the raw query and decoded name/value
 * pairs using their own percent-encoder.
 */
#include "platform/url/url_components.h"

#include <charconv>

#include <uriparser/Uri.h>

namespace tv::platform {
namespace {

// Parses the whole range as one reference and frees the result at once, since only success or
// failure is used.
bool IsStrictReference(std::string_view text) {
  UriUriA uri;
  const char* errorPos = nullptr;
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) != URI_SUCCESS)
    return false;
  uriFreeUriMembersA(&uri);
  return true;
}

// Percent-encodes all but the unreserved characters. Written here rather than taken
// from uriparser, whose escaping stops at the first NUL and would cut a value short.
std::string EncodeQueryText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble then low: a space (0x20) becomes "%20" and a NUL byte "%00".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string DecodeQueryText(std::string_view text) {
  std::string buffer(text);
  buffer.push_back('\0');  // uriparser unescapes a NUL-terminated buffer in place
  const char* end = uriUnescapeInPlaceExA(buffer.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  // The returned pointer marks the end after unescaping, so resizing to it drops the terminator
  // and the bytes freed by shrinking: "a%20b" becomes "a b".
  buffer.resize(static_cast<std::size_t>(end - buffer.data()));
  return buffer;
}

}  // namespace

std::optional<URLComponents> URLComponents::Parse(std::string_view text) {
  if (!IsStrictReference(text))
    return std::nullopt;

  // The text is a valid reference, so RFC 3986's Appendix B split applies as is.
  URLComponents c;
  std::string_view rest = text;
  // The fragment is split off before the query, so a '?' after '#' stays in the fragment: "a#b?c"
  // gives path "a" and fragment "b?c".
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    c.fragment_ = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto mark = rest.find('?'); mark != std::string_view::npos) {
    c.query_ = std::string(rest.substr(mark + 1));
    rest = rest.substr(0, mark);
  }
  // A scheme is taken only when a ':' comes before any '/' and is not the first character: in
  // "a/b:c" the '/' comes first, so there is no scheme.
  if (auto colon = rest.find_first_of(":/");
      colon != std::string_view::npos && colon > 0 && rest[colon] == ':') {
    c.scheme_ = std::string(rest.substr(0, colon));
    rest = rest.substr(colon + 1);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

    if (auto at = authority.find('@'); at != std::string_view::npos) {
      std::string_view userInfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
      auto colon = userInfo.find(':');
      c.user_ = std::string(userInfo.substr(0, colon));
      if (colon != std::string_view::npos)
        c.password_ = std::string(userInfo.substr(colon + 1));
    }
    // A bracketed IP literal ends after its ']', so its colons are not read as the port separator:
    // "[::1]:8080" gives host "[::1]".
    std::size_t hostEnd =
        authority.starts_with('[') ? authority.find(']') + 1 : authority.find(':');
    c.host_ = std::string(authority.substr(0, hostEnd));
    if (hostEnd < authority.size()) {
      std::string_view digits = authority.substr(hostEnd + 1);  // after ':'
      if (!digits.empty()) {
        unsigned long port = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (ec != std::errc() || end != digits.data() + digits.size() || port > 65535)
          return std::nullopt;
        c.port_ = static_cast<int>(port);
      }
    }
  }
  c.path_ = std::string(rest);
  return c;
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
  if (!query_)
    return std::nullopt;
  std::vector<URLQueryItem> items;
  std::string_view rest = *query_;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view item = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (item.empty())
      continue;
    // Only the first '=' splits the item, so later ones stay in the value: "a=b=c" gives name "a"
    // and value "b=c".
    auto eq = item.find('=');
    URLQueryItem decoded{DecodeQueryText(item.substr(0, eq)), std::nullopt};
    if (eq != std::string_view::npos)
      decoded.value = DecodeQueryText(item.substr(eq + 1));
    items.push_back(std::move(decoded));
  }
  return items;
}

// An empty list sets a present but empty query, so url() still writes a bare '?'.
void URLComponents::setQueryItems(const std::vector<URLQueryItem>& items) {
  std::string query;
  for (const auto& item : items) {
    if (!query.empty())
      query += '&';
    query += EncodeQueryText(item.name);
    if (item.value) {
      query += '=';
      query += EncodeQueryText(*item.value);
    }
  }
  query_ = std::move(query);
}

std::optional<std::string> URLComponents::url() const {
  std::string out;
  if (scheme_)
    out += *scheme_ + ":";
  if (host_) {
    // After an authority, the path must be empty or start with '/'; otherwise the host and path
    // would run together.
    if (!path_.empty() && path_[0] != '/')
      return std::nullopt;
    out += "//";
    if (user_ || password_) {
      out += user_.value_or("");
      if (password_)
        out += ":" + *password_;
      out += '@';
    }
    out += *host_;
    if (port_)
      out += ":" + std::to_string(*port_);
  } else if (path_.starts_with("//")) {
    // Without a host, a path beginning with "//" would be read back as an authority.
    return std::nullopt;
  }
  out += path_;
  if (query_)
    out += "?" + *query_;
  if (fragment_)
    out += "#" + *fragment_;
  // Checking the joined text catches parts set unencoded, such as a space in a path.
  if (out.size() > kMaxURLLength || !IsStrictReference(out))
    return std::nullopt;
  return out;
}

}  // namespace tv::platform
