#pragma once
// The reading rules every descriptor reader follows. A key changes its field
// only when the value is a JSON object holding the key and the key's value
// has a type the field takes; anything else leaves the field as it was.
// Nothing here throws.
//
// - 32-bit numbers (float, signed, unsigned) take a number or a boolean; a
//   fraction stored into an integer is truncated toward zero.
// - Unsigned 64-bit numbers take a number only; a negative one gives its
//   two's-complement bit pattern.
// - bool takes a boolean only, std::string a string only.
// - Vectors and quaternions take an object holding every component key
//   ("x", "y", "z", "w" as the size needs), each a number or boolean.
// - Enumerations take a string equal, byte for byte, to one of their names.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/math_types.h"

namespace fv::json_fields {

// The value under key when json is an object holding it, else null.
const nlohmann::json* member(const nlohmann::json& json, std::string_view key);

void read(const nlohmann::json& json, std::string_view key, float& field);
void read(const nlohmann::json& json, std::string_view key, int32_t& field);
void read(const nlohmann::json& json, std::string_view key, uint32_t& field);
void read(const nlohmann::json& json, std::string_view key, uint64_t& field);
void read(const nlohmann::json& json, std::string_view key, bool& field);
void read(const nlohmann::json& json, std::string_view key, std::string& field);
void read(const nlohmann::json& json, std::string_view key, bm::Vec2& field);
void read(const nlohmann::json& json, std::string_view key, bm::Vec3& field);
void read(const nlohmann::json& json, std::string_view key, bm::Vec4& field);
void read(const nlohmann::json& json, std::string_view key, bm::Quat& field);

// The first of names equal to the key's string value stores its position in
// the list; no match, or a value that is not a string, changes nothing.
void readEnum(const nlohmann::json& json, std::string_view key, int32_t& field,
              std::initializer_list<std::string_view> names);

// Calls the record's reader on the key's value when the key is present; the
// reader itself ignores a value that is not an object.
template <class Record, class Reader>
void readNested(const nlohmann::json& json, std::string_view key, Record& record, Reader reader) {
  if (const nlohmann::json* value = member(json, key)) reader(*value, record);
}

}  // namespace fv::json_fields
