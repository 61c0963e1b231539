/*
 * Builds, looks up and removes timelines kept as unbroken runs of entities, with their data spread
 * over parallel columns. createTimeline lays down a run and links its points and sample to the
 * root through the parent column. The lookups start from that root, walk its descendants and pick
 * entities out by kind, so they depend on both columns being filled in. eraseTimeline relies on
 * the run being unbroken, since it erases by start and length.
 */
#include "mechanics/timeline_entity_world.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/murmur_hash.h"

namespace fv {

// The hash is scaled to a turn of the colour wheel, then split into a sector and the fraction f
// within it. A hash of 0x40000000 gives a turn of 0.25 and x = 1.5, so sector 1 with f = 0.5, and
// the colour 0xFF7FFF00.
uint32_t timelineHue(int64_t id) {
  uint8_t bytes[8];
  const uint64_t bits = static_cast<uint64_t>(id);
  // Shifting the bytes out, lowest first, keeps the colour the same whatever the machine's byte
  // order.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  bm::MurmurHash2A hash;
  hash.add(bytes, sizeof(bytes));
  const double turn = std::fmod(static_cast<double>(hash.end()) * 0x1p-32, 1.0);
  const double x = turn * 6.0;  // six sectors of the colour wheel
  const int sector = std::min(static_cast<int>(x), 5);
  const float f = static_cast<float>(x - sector);

  float red = 0.0f, green = 0.0f, blue = 0.0f;
  switch (sector) {
    case 0: red = 1.0f, green = f, blue = 0.0f; break;
    case 1: red = 1.0f - f, green = 1.0f, blue = 0.0f; break;
    case 2: red = 0.0f, green = 1.0f, blue = f; break;
    case 3: red = 0.0f, green = 1.0f - f, blue = 1.0f; break;
    case 4: red = f, green = 0.0f, blue = 1.0f; break;
    default: red = 1.0f, green = 0.0f, blue = 1.0f - f; break;
  }
  const auto channel = [](float value) { return static_cast<uint32_t>(value * 255.0f); };
  return 0xFF000000u | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

TimelineEntityWorld::TimelineEntityWorld() {
  // The list holds as many columns as kColumnCount states, so a new column has to change both.
  registerColumns({&m_kind, &m_state, &m_parent, &m_propertyId, &m_owner, &m_point, &m_secondPoint, &m_vector,
                   &m_props, &m_colour, &m_values, &m_integers, &m_progress},
                  &m_state, &m_parent, {&m_parent});
}

void TimelineEntityWorld::reset() {
  WorldBase::reset();
  createEntity();
}

int64_t TimelineEntityWorld::createTimeline(int64_t id, int32_t owner, const vesk::TimelineProps& props,
                                            std::span<const float> propertyFloats, std::span<const bm::Vec2> graph,
                                            std::span<const AnimFloats> values, int32_t& count) {
  // Leaves before any entity is made, so the world and count stay as they were.
  if (graph.empty()) return -1;
  // A world without its placeholder would hand out index 0 as a root.
  if (highWater() == 0) createEntity();
  const uint32_t hue = timelineHue(id);

  const uint64_t root = createEntity();
  m_parent[root] = 0;
  m_kind[root] = kTimelineRoot;
  m_propertyId[root] = id;
  m_owner[root] = owner;
  auto settings = std::make_unique<vesk::TimelineProps>(props);
  settings->m_colour = hue;
  settings->m_inherited = false;
  m_props[root] = std::move(settings);
  m_colour[root] = hue;

  const int32_t start = props.m_startControlPoint;
  // Progress starts at the time of the chosen control point. With points at times 0, 0.5 and 2, a
  // start of 1 gives 0.5, while -1 or 3 falls back to 0.
  m_progress[root] = start >= 0 && static_cast<size_t>(start) < graph.size() ? graph[start].x : 0.0f;

  m_values[root] = AnimFloats{};
  // Only eight property floats fit; the rest are dropped.
  const size_t floatCount = std::min<size_t>(propertyFloats.size(), 8);
  for (size_t i = 0; i < floatCount; ++i) m_values[root][static_cast<int>(i)] = propertyFloats[i];

  const uint64_t pointCount = graph.size();
  // The extra entity is the sample. With the root at 1 and three points, the points take 2 to 4,
  // the sample takes 5, and count grows by 5.
  insertEntities(root + 1, pointCount + 1);
  for (uint64_t j = 0; j < pointCount; ++j) {
    const uint64_t entity = root + 1 + j;
    m_kind[entity] = kTimelineControlPoint;
    m_parent[entity] = root;
    m_point[entity] = graph[j];
    m_owner[entity] = owner;
    m_propertyId[entity] = id;
    m_colour[entity] = hue;
    // Points beyond the end of values get default floats, and surplus values are ignored.
    m_values[entity] = j < values.size() ? values[j] : AnimFloats{};
  }
  const uint64_t sample = root + pointCount + 1;
  m_kind[sample] = kTimelineSample;
  m_parent[sample] = root;
  m_owner[sample] = owner;
  m_propertyId[sample] = id;
  m_colour[sample] = hue;

  count += static_cast<int32_t>(pointCount + 2);
  return static_cast<int64_t>(root);
}

std::vector<uint64_t> TimelineEntityWorld::controlPointIndexes(uint64_t root) const {
  std::vector<uint64_t> indexes = getFollowingDescendants(root);
  std::erase_if(indexes, [this](uint64_t index) { return m_kind[index] != kTimelineControlPoint; });
  return indexes;
}

// Each view points into the values column, so use the views before entities are added or erased.
std::vector<ControlPointView> TimelineEntityWorld::controlPoints(uint64_t root) const {
  std::vector<ControlPointView> points;
  for (uint64_t index : getFollowingDescendants(root))
    if (m_kind[index] == kTimelineControlPoint) points.push_back({m_point[index], &m_values[index]});
  return points;
}

int64_t TimelineEntityWorld::sampleOf(uint64_t root) const {
  int64_t sample = -1;
  for (uint64_t index : getFollowingDescendants(root))
    if (m_kind[index] == kTimelineSample) sample = static_cast<int64_t>(index);
  return sample;
}

// The descendants are counted while the run is still whole; the added one is the root itself.
void TimelineEntityWorld::eraseTimeline(uint64_t root) {
  const uint64_t descendants = getFollowingDescendants(root).size();
  m_props[root].reset();
  eraseEntities(root, descendants + 1);
}

}  // namespace fv
