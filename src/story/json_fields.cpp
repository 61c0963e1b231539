/*
 * Looks up one key of a JSON object and converts its value into a typed field, writing the field
 * only once the whole conversion has succeeded. The typed readers find their value through
 * member(), test its stored type, then go through the shared number helpers or take the value
 * directly. The type test has to come before get_ref, which throws when the stored type differs
 * from the one asked for. No state is kept between calls, so a record can be read key by key in
 * any order.
 */
#include "story/json_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fv::json_fields {
namespace {

// A number or boolean as a double; false for any other type.
bool numberOrBool(const nlohmann::json& value, double& out) {
  if (value.is_boolean()) {
    out = value.get_ref<const bool&>() ? 1.0 : 0.0;
    return true;
  }
  if (value.is_number_float()) {
    out = value.get_ref<const double&>();
    return true;
  }
  // is_number_integer() is also true of unsigned values, so the unsigned test comes first;
  // otherwise a value above 9223372036854775807 would be read as negative.
  if (value.is_number_unsigned()) {
    out = static_cast<double>(value.get_ref<const uint64_t&>());
    return true;
  }
  if (value.is_number_integer()) {
    out = static_cast<double>(value.get_ref<const int64_t&>());
    return true;
  }
  return false;
}

// An integer JSON value as its 64-bit pattern, or a float truncated toward
// zero and held inside the signed 64-bit range (NaN gives 0).
bool integerBits(const nlohmann::json& value, uint64_t& out) {
  // Unsigned before signed, as in numberOrBool. Booleans are refused here, so callers that accept
  // them handle them first.
  if (value.is_number_unsigned()) {
    out = value.get_ref<const uint64_t&>();
    return true;
  }
  if (value.is_number_integer()) {
    // The conversion keeps the bit pattern: -1 becomes 18446744073709551615.
    out = static_cast<uint64_t>(value.get_ref<const int64_t&>());
    return true;
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.get_ref<const double&>());
    // NaN fails every comparison below and would reach the last cast, which is undefined for it.
    if (std::isnan(number)) {
      out = 0;
    } else if (number >= 18446744073709551616.0) {
      out = std::numeric_limits<uint64_t>::max();
    } else if (number >= 9223372036854775808.0) {
      // From 2^63 up to 2^64 the value fits only the unsigned type, so it is cast directly; going
      // through int64_t would be undefined.
      out = static_cast<uint64_t>(number);
    } else if (number <= -9223372036854775808.0) {
      out = static_cast<uint64_t>(std::numeric_limits<int64_t>::min());
    } else {
      // Negative values go through the signed type, since casting a negative double straight to
      // unsigned is undefined: -1.5 is truncated to -1 and gives all bits set.
      out = static_cast<uint64_t>(static_cast<int64_t>(number));
    }
    return true;
  }
  return false;
}

// Gathers the components in a local array and copies them out only when every key was present and
// numeric, so {"x": 1} for a two-component vector changes nothing. The array has four slots, so a
// key list may name at most four.
template <class T>
bool readComponents(const nlohmann::json* value, std::initializer_list<const char*> keys, T* components) {
  if (value == nullptr || !value->is_object()) return false;
  double numbers[4] = {};
  size_t count = 0;
  for (const char* key : keys) {
    const nlohmann::json* component = member(*value, key);
    if (component == nullptr || !numberOrBool(*component, numbers[count])) return false;
    ++count;
  }
  for (size_t i = 0; i < count; ++i) components[i] = static_cast<T>(numbers[i]);
  return true;
}

}  // namespace

// The pointer refers into the given document and is good only while that document lives and the
// entry stays in it.
const nlohmann::json* member(const nlohmann::json& json, std::string_view key) {
  if (!json.is_object()) return nullptr;
  const auto found = json.find(key);
  return found != json.end() ? &*found : nullptr;
}

void read(const nlohmann::json& json, std::string_view key, float& field) {
  double number = 0.0;
  if (const nlohmann::json* value = member(json, key); value != nullptr && numberOrBool(*value, number)) {
    field = static_cast<float>(number);
  }
}

// Floats and integers outside the range end differently: 3000000000.0 is held at 2147483647, while
// the integer 3000000000 keeps its low 32 bits and becomes -1294967296.
void read(const nlohmann::json& json, std::string_view key, int32_t& field) {
  const nlohmann::json* value = member(json, key);
  if (value == nullptr) return;
  uint64_t bits = 0;
  if (value->is_boolean()) {
    field = value->get_ref<const bool&>() ? 1 : 0;
  } else if (value->is_number_float()) {
    const double number = std::trunc(value->get_ref<const double&>());
    if (std::isnan(number)) {
      field = 0;
    } else if (number >= 2147483647.0) {
      field = std::numeric_limits<int32_t>::max();
    } else if (number <= -2147483648.0) {
      field = std::numeric_limits<int32_t>::min();
    } else {
      field = static_cast<int32_t>(number);
    }
  } else if (integerBits(*value, bits)) {
    field = static_cast<int32_t>(static_cast<uint32_t>(bits));
  }
}

// An integer keeps its low 32 bits, so 5000000000 gives 705032704, whereas 5000000000.0 is held at
// 4294967295.
void read(const nlohmann::json& json, std::string_view key, uint32_t& field) {
  const nlohmann::json* value = member(json, key);
  if (value == nullptr) return;
  uint64_t bits = 0;
  if (value->is_boolean()) {
    field = value->get_ref<const bool&>() ? 1u : 0u;
  } else if (value->is_number_float()) {
    // Negative values keep their two's-complement pattern, as integers do.
    const double number = std::trunc(value->get_ref<const double&>());
    // NaN is replaced first because clamp would hand it back unchanged.
    const double held = std::isnan(number) ? 0.0 : std::clamp(number, -2147483648.0, 4294967295.0);
    // The step through int64_t keeps the cast defined for negative values: -1.0 gives 4294967295.
    field = static_cast<uint32_t>(static_cast<int64_t>(held));
  } else if (integerBits(*value, bits)) {
    field = static_cast<uint32_t>(bits);
  }
}

void read(const nlohmann::json& json, std::string_view key, uint64_t& field) {
  const nlohmann::json* value = member(json, key);
  if (value == nullptr || value->is_boolean()) return;
  uint64_t bits = 0;
  if (integerBits(*value, bits)) field = bits;
}

// Numbers are not accepted as booleans: a 1 in the file leaves the field as it was.
void read(const nlohmann::json& json, std::string_view key, bool& field) {
  if (const nlohmann::json* value = member(json, key); value != nullptr && value->is_boolean()) {
    field = value->get_ref<const bool&>();
  }
}

void read(const nlohmann::json& json, std::string_view key, std::string& field) {
  if (const nlohmann::json* value = member(json, key); value != nullptr && value->is_string()) {
    field = value->get_ref<const std::string&>();
  }
}

void read(const nlohmann::json& json, std::string_view key, bm::Vec2& field) {
  float components[2];
  // The local components are uninitialised until readComponents succeeds, so they may be used only
  // after it returns true.
  if (readComponents(member(json, key), {"x", "y"}, components)) field = bm::Vec2 {components[0], components[1]};
}

void read(const nlohmann::json& json, std::string_view key, bm::Vec3& field) {
  float c[3];
  if (readComponents(member(json, key), {"x", "y", "z"}, c)) field = bm::Vec3 {c[0], c[1], c[2]};
}

void read(const nlohmann::json& json, std::string_view key, bm::Vec4& field) {
  float c[4];
  if (readComponents(member(json, key), {"x", "y", "z", "w"}, c)) field = bm::Vec4 {c[0], c[1], c[2], c[3]};
}

// Components are stored as read, without normalising, so a quaternion of another length stays that
// way.
void read(const nlohmann::json& json, std::string_view key, bm::Quat& field) {
  float c[4];
  if (readComponents(member(json, key), {"x", "y", "z", "w"}, c)) field = bm::Quat {c[0], c[1], c[2], c[3]};
}

// The position in names is the stored number, so the list must follow the order of the matching
// enumeration. If a name appears twice, the first position wins.
void readEnum(const nlohmann::json& json, std::string_view key, int32_t& field,
              std::initializer_list<std::string_view> names) {
  const nlohmann::json* value = member(json, key);
  if (value == nullptr || !value->is_string()) return;
  const std::string& text = value->get_ref<const std::string&>();
  int32_t position = 0;
  for (std::string_view name : names) {
    if (text == name) {
      field = position;
      return;
    }
    ++position;
  }
}

}  // namespace fv::json_fields
