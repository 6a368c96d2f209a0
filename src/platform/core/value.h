// A property-list value: the typed values that the platform's stores, bundles and
// notifications carry (text, integer, floating point, Boolean, data, date, array,
// dictionary), plus null, which only the cloud key-value store keeps so that every
// JSON value the web application sends survives a round trip.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tv::platform {

class Value;
using Data = std::vector<std::uint8_t>;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

// A point in time, in seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double secondsSince1970 = 0;
  bool operator==(const Date&) const = default;
};

struct Null {
  bool operator==(const Null&) const = default;
};

class Value {
 public:
  enum class Kind { kNull, kBool, kInteger, kReal, kString, kData, kDate, kArray, kDictionary };

  Value() : v_(Null{}) {}
  Value(Null) : v_(Null{}) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(std::int64_t i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Data d) : v_(std::move(d)) {}
  Value(Date d) : v_(d) {}
  Value(Array a) : v_(std::make_shared<Array>(std::move(a))) {}
  Value(Dictionary d) : v_(std::make_shared<Dictionary>(std::move(d))) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::kNull; }

  // Typed readers: a value of another kind reads as absent (an integer is never a
  // Boolean, a Boolean never a number).
  const bool* asBool() const { return std::get_if<bool>(&v_); }
  const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&v_); }
  const double* asReal() const { return std::get_if<double>(&v_); }
  const std::string* asString() const { return std::get_if<std::string>(&v_); }
  const Data* asData() const { return std::get_if<Data>(&v_); }
  const Date* asDate() const { return std::get_if<Date>(&v_); }
  const Array* asArray() const;
  const Dictionary* asDictionary() const;

  // Integer or real, as a double.
  std::optional<double> asNumber() const;

  bool operator==(const Value& other) const;

  // JSON conversion. JSON numbers without fraction or exponent become integers; data
  // becomes base64 text and a date its milliseconds since 1970 (a JavaScript time value).
  static Value FromJson(const nlohmann::json& j);
  nlohmann::json toJson() const;

 private:
  // Containers are shared and immutable once built, so copies are cheap.
  std::variant<Null,
               bool,
               std::int64_t,
               double,
               std::string,
               Data,
               Date,
               std::shared_ptr<const Array>,
               std::shared_ptr<const Dictionary>>
      v_;
};

std::string Base64Encode(const Data& bytes);

}  // namespace tv::platform
