// The shared JSON reader, on every JSON file of the sample film.
// SEEDS: data/*.json data/*.bnk
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "framework/json_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = bm::fuzz::asText(data, size);
  const nlohmann::json document = bm::readJson(text);
  const nlohmann::ordered_json ordered = bm::readOrderedJson(text);
  if (document.is_discarded() != ordered.is_discarded()) __builtin_trap();
  // The film check's account of a file agrees with the reader: a reason
  // exactly when the text holds no object the reader accepts.
  if (bm::describeJsonObjectProblem(text).empty() != document.is_object()) __builtin_trap();
  if (document.is_discarded()) return 0;
  // What was read can be copied and written back: both walk the whole tree.
  const nlohmann::json copy = document;
  const std::string written = copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  if (bm::readJson(written) != document) __builtin_trap();
  return 0;
}
