// URL components: a URL reference (RFC 3986) taken apart into scheme, user, password,
// host, port, path, query and fragment, changed part by part and formed again.
//
// Parsing is strict (liburiparser): text that is not a URI reference, or whose port is
// above 65535, gives no components. A parse may still lack a scheme or a host, or have
// an empty one ("" and "https:///path" are valid references); callers that need them
// check. Texts are kept as written, percent-encoded, except query items, whose names
// and values are decoded when read and encoded when set.
//
// A plain value: no device, any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::platform {

struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;  // absent: the item has no "="
  bool operator==(const URLQueryItem&) const = default;
};

class URLComponents {
 public:
  // Longer URLs are not formed: web engines refuse to load them.
  static constexpr std::size_t kMaxURLLength = 2 * 1024 * 1024;

  URLComponents() = default;
  static std::optional<URLComponents> Parse(std::string_view text);

  const std::optional<std::string>& scheme() const { return scheme_; }
  const std::optional<std::string>& user() const { return user_; }
  const std::optional<std::string>& password() const { return password_; }
  // As written; an IP literal keeps its brackets. Present and empty in "https:///x".
  const std::optional<std::string>& host() const { return host_; }
  const std::optional<int>& port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // Percent-encoded texts, set as given.
  void setPath(std::string path) { path_ = std::move(path); }
  void setQuery(std::optional<std::string> query) { query_ = std::move(query); }
  void setFragment(std::optional<std::string> fragment) { fragment_ = std::move(fragment); }

  // The query's items split at "&" and the first "=", names and values percent-decoded
  // ("+" stays "+"); empty items are skipped. Absent when there is no query.
  std::optional<std::vector<URLQueryItem>> queryItems() const;
  // Replaces the query. Everything but the unreserved characters (letters, digits,
  // "-", ".", "_", "~") is percent-encoded, so no name or value can add, split or end
  // an item.
  void setQueryItems(const std::vector<URLQueryItem>& items);

  // The URL text; absent when the components form no valid reference (a path without
  // a leading slash after a host, a path starting with "//" without one) or the text
  // would be longer than kMaxURLLength.
  std::optional<std::string> url() const;

 private:
  std::optional<std::string> scheme_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::optional<std::string> host_;
  std::optional<int> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace tv::platform
