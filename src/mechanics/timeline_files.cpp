/*
 * Loads a story's timeline documents in order of dependence. The control point definitions come
 * first because without them nothing else is attempted, and both definition documents are stored
 * before the legacy sets, which are checked against them. Legacy and record sets are validated by
 * a trial run of their readers whose output is thrown away, so a set accepted here has already
 * been read once without failure.
 */
#include "mechanics/timeline_files.h"

#include <optional>
#include <vector>

#include "mechanics/timeline_legacy_reader.h"
#include "mechanics/timeline_record_reader.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace fv {
namespace {

using Json = nlohmann::json;

// The parsed file, or nothing when it cannot be read or is not JSON.
std::optional<Json> readJsonFile(const std::string& path) {
  const std::optional<std::string> text = bm::readFile(path, bm::kPathData);
  if (!text) return std::nullopt;
  // With exceptions turned off, a syntax error comes back as a discarded value, which has to be
  // tested before the document is used.
  Json document = Json::parse(*text, nullptr, false);
  if (document.is_discarded()) return std::nullopt;
  return document;
}

bool isValidLegacyDocument(const Json& document, const LegacyDefinitions& definitions) {
  if (!document.is_object()) return false;
  // The keep list is empty on purpose: the reader skips a kept name before looking at its values,
  // so a listed animation would go unchecked.
  const std::vector<std::string> keepNothing;
  for (const Json& set : document) {
    std::vector<TimelineSource> sources;
    if (!readLegacyTimelines(set, definitions, keepNothing, sources)) return false;
  }
  return true;
}

bool isValidRecordDocument(const Json& document) {
  if (!document.is_object()) return false;
  for (const Json& set : document) {
    if (!set.is_object()) return false;
    const auto timelines = set.find("Timelines");
    std::vector<TimelineSource> sources;
    if (timelines != set.end() && !readRecordTimelines(*timelines, sources)) return false;
  }
  return true;
}

}  // namespace

std::string timelineFolder(const std::string& scriptFolder) { return "data/" + scriptFolder + "/timelines"; }

bool readTimelineDocuments(const std::string& folder, TimelineDocuments& documents) {
  std::optional<Json> controlPointDefs = readJsonFile(folder + "/" + kControlPointDefsFile);
  if (!controlPointDefs || !isValidControlPointDefs(*controlPointDefs)) return false;
  documents.controlPointDefs = std::move(*controlPointDefs);

  if (std::optional<Json> defs = readJsonFile(folder + "/" + kAnimationPropertyDefsFile);
      defs && isValidAnimationPropertyDefs(*defs))
    documents.animationPropertyDefs = std::move(*defs);

  // These pointers aim into documents, so both definitions must be in place before the legacy
  // check. If the property definitions were skipped, the member keeps what the caller passed in.
  const LegacyDefinitions definitions{&documents.controlPointDefs, &documents.animationPropertyDefs};
  documents.legacyTimelines = Json::object();
  if (std::optional<Json> legacy = readJsonFile(folder + "/" + kLegacyTimelinesFile);
      legacy && isValidLegacyDocument(*legacy, definitions))
    documents.legacyTimelines = std::move(*legacy);

  // A null document registers no set.
  if (std::optional<Json> records = readJsonFile(folder + "/" + kRecordTimelinesFile);
      records && !records->is_null() && isValidRecordDocument(*records))
    documents.recordSets = std::move(*records);
  return true;
}

}  // namespace fv
