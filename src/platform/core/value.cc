/*
 * Implements Value's container readers, deep equality, conversion to and from nlohmann JSON, and
 * the padded base64 that toJson uses for data.
 */
#include "platform/core/value.h"

#include <cmath>

namespace tv::platform {

// The pointer is into the shared container, so it stays valid only while some Value still holds
// that container; any other kind gives null.
const Array* Value::asArray() const {
  auto* p = std::get_if<std::shared_ptr<const Array>>(&v_);
  return p ? p->get() : nullptr;
}

const Dictionary* Value::asDictionary() const {
  auto* p = std::get_if<std::shared_ptr<const Dictionary>>(&v_);
  return p ? p->get() : nullptr;
}

// Integers widen to double, so ones beyond 2^53 may round; Booleans, strings and every other kind
// give absent.
std::optional<double> Value::asNumber() const {
  if (auto* i = asInteger())
    return static_cast<double>(*i);
  if (auto* d = asReal())
    return *d;
  return std::nullopt;
}

bool Value::operator==(const Value& other) const {
  if (kind() != other.kind())
    return false;
  switch (kind()) {
    case Kind::kArray:
      return *asArray() == *other.asArray();
    case Kind::kDictionary:
      return *asDictionary() == *other.asDictionary();
    default:
      return v_ == other.v_;
  }
}

Value Value::FromJson(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
    // A discarded value, what a failed parse yields, reads as null.
    case nlohmann::json::value_t::discarded:
      return Value();
    case nlohmann::json::value_t::boolean:
      return Value(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Value(j.get<std::int64_t>());
    // Unsigned values up to INT64_MAX become integers; larger ones become reals, so
    // 18446744073709551615 reads as about 1.8447e19 and loses its low digits.
    case nlohmann::json::value_t::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX))
        return Value(static_cast<std::int64_t>(u));
      return Value(static_cast<double>(u));
    }
    case nlohmann::json::value_t::number_float:
      return Value(j.get<double>());
    case nlohmann::json::value_t::string:
      return Value(j.get<std::string>());
    case nlohmann::json::value_t::binary: {
      const auto& b = j.get_binary();
      return Value(Data(b.begin(), b.end()));
    }
    case nlohmann::json::value_t::array: {
      Array a;
      a.reserve(j.size());
      for (const auto& e : j)
        a.push_back(FromJson(e));
      return Value(std::move(a));
    }
    case nlohmann::json::value_t::object: {
      Dictionary d;
      for (auto it = j.begin(); it != j.end(); ++it)
        d.emplace(it.key(), FromJson(it.value()));
      return Value(std::move(d));
    }
  }
  return Value();
}

nlohmann::json Value::toJson() const {
  switch (kind()) {
    case Kind::kNull:
      return nullptr;
    case Kind::kBool:
      return *asBool();
    case Kind::kInteger:
      return *asInteger();
    case Kind::kReal: {
      double d = *asReal();
      // JSON has no NaN or infinity.
      return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json(nullptr);
    }
    case Kind::kString:
      return *asString();
    case Kind::kData:
      return Base64Encode(*asData());
    case Kind::kDate:
      // Seconds become JavaScript milliseconds: 1.5 gives 1500.
      return asDate()->secondsSince1970 * 1000.0;
    case Kind::kArray: {
      auto out = nlohmann::json::array();
      for (const auto& e : *asArray())
        out.push_back(e.toJson());
      return out;
    }
    case Kind::kDictionary: {
      auto out = nlohmann::json::object();
      for (const auto& [k, v] : *asDictionary())
        out[k] = v.toJson();
      return out;
    }
  }
  return nullptr;
}

std::string Base64Encode(const Data& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each full three-byte group becomes four characters; the loop stops with zero, one or two bytes
  // left over.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One leftover byte gives two characters and "=="; two give three characters and "=": the single
  // byte 0x4D encodes as TQ==.
  if (i < bytes.size()) {
    std::uint32_t n = bytes[i] << 16;
    if (i + 1 < bytes.size())
      n |= bytes[i + 1] << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace tv::platform
