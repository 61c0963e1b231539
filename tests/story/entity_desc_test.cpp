/*
 * Checks how entity descriptions are read from JSON, finished and then applied to a world. Reading
 * is lenient: an absent key or a value that cannot be used leaves its field alone, and an owned
 * record is created only when its key is present. Finishing derives the text id and scales
 * positions to the video size. The last tests write text and still-clip data onto world entities,
 * where the component mask can decide whether a record is made.
 */
#include "story/entity_desc.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/world.h"
#include "framework/hash_id.h"

namespace {

using nlohmann::json;

EntityDesc readEntity(const char* text) {
  EntityDesc desc;
  // Reading writes over an existing description and does not reset it, so every call here starts
  // from a new one.
  from_json(json::parse(text), desc);
  return desc;
}

TEST(EntityDescReader, NonObjectsGiveEveryDefault) {
  for (const char* text : {"5", "\"entity\"", "null", "[]", "true"}) {
    EntityDesc desc;
    EXPECT_NO_THROW(from_json(json::parse(text), desc)) << text;
    EXPECT_EQ(desc.stateFlags, 0u);
    EXPECT_EQ(desc.rotation.w, 1.0f);
    EXPECT_EQ(desc.text.selectedIndex, -1);
    EXPECT_EQ(desc.choice, nullptr);
  }
}

TEST(EntityDescReader, EmptyObjectsGiveEveryRecordItsDefaults) {
  const EntityDesc desc = readEntity(R"({"m_entity": {}, "m_transform": {}, "m_texture": {}, "m_text": {},
      "m_alignment": {}, "m_choice": {}, "m_scrubbing": {}, "m_pulse": {}, "m_scrubCurve": {},
      "m_particleEmitter": {}, "m_depth": {}, "m_swiping": {}, "m_panning": {}})");
  // The default scale is 0 in x, unlike rotation, whose w is 1, so a transform that leaves out its
  // scale does not come out at scale 1.
  EXPECT_EQ(desc.scale.x, 0.0f);
  EXPECT_EQ(desc.rotation.w, 1.0f);
  EXPECT_EQ(desc.texture.filePath, "");
  EXPECT_EQ(desc.text.fontIndex, -1);
  ASSERT_NE(desc.choice, nullptr);
  EXPECT_EQ(desc.choice->m_flags, 0u);
  EXPECT_EQ(desc.choice->m_target, "");
  ASSERT_NE(desc.scrubbing, nullptr);
  EXPECT_EQ(desc.scrubbing->m_scrubType, vesk::kScrubRelative);
  EXPECT_FLOAT_EQ(desc.scrubbing->m_absoluteLenience, 0.3f);
  EXPECT_FLOAT_EQ(desc.scrubbing->m_circularRadius, 0.1f);
  EXPECT_FLOAT_EQ(desc.scrubbing->m_cirularSpeed, 1.0f);
  EXPECT_FLOAT_EQ(desc.scrubbing->m_circularGripExpand, 1.25f);
  EXPECT_FLOAT_EQ(desc.scrubbing->m_lerpSpeed, 0.1f);
  EXPECT_FLOAT_EQ(desc.scrubbing->m_lerpTarget, 1.0f);
  ASSERT_NE(desc.pulse, nullptr);
  EXPECT_EQ(desc.pulse->m_period, 0.0f);
  ASSERT_NE(desc.scrubCurve, nullptr);
  EXPECT_EQ(desc.scrubCurve->m_endPoint, 63);
  EXPECT_FLOAT_EQ(desc.scrubCurve->m_taper, 0.078f);
  ASSERT_NE(desc.particleEmitter, nullptr);
  EXPECT_FLOAT_EQ(desc.particleEmitter->m_smoke.m_vectorFieldScale, 20.0f);
  EXPECT_FLOAT_EQ(desc.particleEmitter->m_generic.m_maxSpawnScale, 1.0f);
  ASSERT_NE(desc.depth, nullptr);
  EXPECT_EQ(desc.depth->m_sampleType, vesk::kDepthSampleCursor);
  EXPECT_FLOAT_EQ(desc.depth->m_maxDistance, 1.0f);
  ASSERT_NE(desc.swipe, nullptr);
  EXPECT_FALSE(desc.swipe->m_visible);
  ASSERT_NE(desc.panning, nullptr);
  EXPECT_FLOAT_EQ(desc.panning->m_startYaw, 180.0f);
  EXPECT_FLOAT_EQ(desc.panning->m_extents.m_pitchMin, 20.0f);
  EXPECT_FLOAT_EQ(desc.panning->m_extents.m_pitchMax, -20.0f);
  EXPECT_FLOAT_EQ(desc.panning->m_radius, 0.0001f);
}

TEST(EntityDescReader, AbsentOwningKeysLeaveNoRecord) {
  // A null pointer is what tells an absent record from an empty one, so reading another section
  // must not create any of them.
  const EntityDesc desc = readEntity(R"({"m_entity": {"m_id": 3}})");
  EXPECT_EQ(desc.choice, nullptr);
  EXPECT_EQ(desc.scrubbing, nullptr);
  EXPECT_EQ(desc.pulse, nullptr);
  EXPECT_EQ(desc.scrubCurve, nullptr);
  EXPECT_EQ(desc.particleEmitter, nullptr);
  EXPECT_EQ(desc.depth, nullptr);
  EXPECT_EQ(desc.swipe, nullptr);
  EXPECT_EQ(desc.panning, nullptr);
}

TEST(EntityDescReader, EntityWordsAndConversions) {
  // Some values are converted, not rejected for their type: -1 wraps to a mask with every bit set,
  // 2.9 is cut to 2, and true becomes 1 for m_id and m_state.
  const EntityDesc desc = readEntity(R"({"m_entity": {"m_entity": 3, "m_components": -1, "m_parent": 4,
      "m_layer": 2.9, "m_id": true, "m_time": 1.5}, "m_choice": {"m_state": true, "m_flags": 24}})");
  EXPECT_EQ(desc.stateFlags, 3u);
  EXPECT_EQ(desc.componentMask, ~uint64_t(0));
  EXPECT_EQ(desc.parent, 4u);
  EXPECT_EQ(desc.layer, 2);
  EXPECT_EQ(desc.id, 1);
  EXPECT_EQ(desc.time, 1.5f);
  EXPECT_EQ(desc.choice->m_state, 1);
  EXPECT_EQ(desc.choice->m_flags, 24u);
}

TEST(EntityDescReader, WrongTypesLeaveFieldsAsTheyWere) {
  EntityDesc desc;
  desc.layer = 4;
  desc.text.text = "kept";
  from_json(json::parse(R"({"m_entity": {"m_layer": "2", "m_parent": true}, "m_text": {"text": 5},
      "m_transform": {"m_pos": [1, 2, 3]}, "m_choice": 7})"),
            desc);
  EXPECT_EQ(desc.layer, 4);
  // Not every integer field takes a bool: m_parent ignores true here, while m_id reads it as 1 in
  // the test above. Moving both to one shared reader would change one of them.
  EXPECT_EQ(desc.parent, 0u);
  EXPECT_EQ(desc.text.text, "kept");
  EXPECT_EQ(desc.position.x, 0.0f);
  ASSERT_NE(desc.choice, nullptr);  // the key is present: the record exists, with its defaults
  EXPECT_EQ(desc.choice->m_state, 0);
}

TEST(EntityDescReader, TextureFileNeedsBothKeys) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The path is taken only from filepath inside m_file; either key alone leaves it empty.
  const Case cases[] = {
      {R"({"m_texture": {}})", ""},
      {R"({"m_texture": {"m_file": {}}})", ""},
      {R"({"m_texture": {"filepath": "a.dds"}})", ""},
      {R"({"m_texture": {"m_file": {"filepath": "a.dds"}}})", "a.dds"},
  };
  for (const Case& c : cases) EXPECT_EQ(readEntity(c.text).texture.filePath, c.expected) << c.text;
}

TEST(EntityDescReader, PartialNestedObjectsChangeOnlyTheirKeys) {
  const EntityDesc desc = readEntity(R"({"m_transform": {"m_pos": {"x": 640, "y": 360, "z": 0}},
      "m_panning": {"m_extents": {"m_yawMin": 90}, "m_flags": 3.7},
      "m_choice": {"m_prevKeyframe": {"m_yaw": 2}}})");
  EXPECT_EQ(desc.position.x, 640.0f);
  EXPECT_EQ(desc.position.y, 360.0f);
  EXPECT_EQ(desc.scale.x, 0.0f);
  EXPECT_EQ(desc.rotation.w, 1.0f);
  EXPECT_EQ(desc.panning->m_extents.m_yawMin, 90.0f);
  // The maximum keeps its default although the minimum beside it was given, so a nested object is
  // merged key by key and not replaced.
  EXPECT_EQ(desc.panning->m_extents.m_yawMax, 260.0f);
  EXPECT_EQ(desc.panning->m_flags, 3u);
  EXPECT_EQ(desc.choice->m_prevKeyframe.m_yaw, 2.0f);
  EXPECT_EQ(desc.choice->m_prevKeyframe.m_pitch, 0.0f);
}

TEST(EntityDescReader, OwnedRecordsAreReadIntoWhatExists) {
  EntityDesc desc;
  from_json(json::parse(R"({"m_choice": {"m_state": 1}})"), desc);
  const vesk::Choice* first = desc.choice.get();
  from_json(json::parse(R"({"m_choice": {"m_group": 2}})"), desc);
  // The same pointer shows that the second read reused the record; a new one would have lost
  // m_state, which only the first document sets.
  EXPECT_EQ(desc.choice.get(), first);
  EXPECT_EQ(desc.choice->m_state, 1);
  EXPECT_EQ(desc.choice->m_group, 2);
}

TEST(MechanicDescReader, EnumerationsAndFloats) {
  const EntityDesc desc = readEntity(R"({"m_scrubbing": {"m_scrubType": "Swipe", "m_startLoopStartFrame": 12},
      "m_depth": {"m_type": "Generated", "m_sampleType": "Point", "m_initialFocusType": "Keep Focus Depth",
                  "m_defaultFocusType": "return to default focus"},
      "m_particleEmitter": {"m_type": "Smoke", "m_smoke": {}, "m_generic": {"m_spawnTime": 2}}})");
  EXPECT_EQ(desc.scrubbing->m_scrubType, vesk::kScrubSwipe);
  EXPECT_EQ(desc.scrubbing->m_startLoopStartFrame, 12.0f);
  EXPECT_EQ(desc.depth->m_type, vesk::kDepthSourceGenerated);
  EXPECT_EQ(desc.depth->m_sampleType, vesk::kDepthSamplePoint);
  EXPECT_EQ(desc.depth->m_initialFocusType, vesk::kFocusKeepFocusDepth);
  EXPECT_EQ(desc.depth->m_defaultFocusType, vesk::kFocusNoDof);
  EXPECT_EQ(desc.particleEmitter->m_type, vesk::kParticleSmoke);
  EXPECT_FLOAT_EQ(desc.particleEmitter->m_smoke.m_particleSize, 0.016f);
  EXPECT_EQ(desc.particleEmitter->m_generic.m_spawnTime, 2.0f);
  // Names are compared with case, so "swipe" is unknown and the type stays at its default.
  EXPECT_EQ(readEntity(R"({"m_scrubbing": {"m_scrubType": "swipe"}})").scrubbing->m_scrubType,
            vesk::kScrubRelative);
}

TEST(EntityDescFinalize, TextIdAndDesignSpaceScaling) {
  EntityDesc desc = readEntity(R"({"m_text": {"id": 7, "idstring": "a"},
      "m_transform": {"m_pos": {"x": 640, "y": 360, "z": 4}},
      "m_alignment": {"m_pos": {"x": 1280, "y": 0}, "m_align": {"x": 0.5, "y": 0.5}}})");
  // Positions are written for a 1280 by 720 design: x becomes 640 * 1920 / 1280 = 960 and y
  // becomes 360 * 1080 / 720 = 540, while z and the alignment fractions are not scaled. The id is
  // replaced by the hash of idstring, so the 7 is lost.
  desc.finalize(bm::Vec2 {1920.0f, 1080.0f});
  EXPECT_EQ(static_cast<uint32_t>(desc.text.id), bm::hashId("a"));
  EXPECT_EQ(desc.position.x, 960.0f);
  EXPECT_EQ(desc.position.y, 540.0f);
  EXPECT_EQ(desc.position.z, 4.0f);
  EXPECT_EQ(desc.alignment.m_pos.x, 1920.0f);
  EXPECT_EQ(desc.alignment.m_align.x, 0.5f);
  EntityDesc empty;
  empty.finalize(bm::Vec2 {1280.0f, 720.0f});
  EXPECT_EQ(static_cast<uint32_t>(empty.text.id), 0x84222325u);
}

// ---- what the descriptors set on a world

TEST(StillClipName, FilesOfAnEpisodeAndSceneLiveUnderTheirFolders) {
  struct Case {
    const char* file;
    const char* expected;
  };
  // The name is split at its first two underscores. Folders are added only when those parts start
  // with e and s and a further part follows: e01_s02_door_open.dds goes under e01/s02, but
  // e01_s02.dds has no third part and stays as it is. An empty second part, as in e__door.dds,
  // also leaves the name alone.
  const Case cases[] = {
      {"e01_s02_door.dds", "e01/s02/e01_s02_door.dds"},
      {"e01_s02_door_open.dds", "e01/s02/e01_s02_door_open.dds"},
      {"e01_s02.dds", "e01_s02.dds"},
      {"x01_s02_door.dds", "x01_s02_door.dds"},
      {"e01_t02_door.dds", "e01_t02_door.dds"},
      {"e__door.dds", "e__door.dds"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(stillClipName(c.file), c.expected) << c.file;
}

TEST(DescriptorApply, TextSetsIdKeyFontAndText) {
  fv::World world;
  world.init(4);
  const uint64_t index = world.createEntity();
  TextDesc text;
  text.id = 42;
  text.variable = std::string(70, 'v');
  text.font = "body";
  text.text = "Hello";
  text.wrapPercent = 0.5f;
  text.apply(world, index);
  EXPECT_EQ(world.textIds[index], 42u);
  // Keys are cut to 63 characters, so two long keys that differ only after that point would be
  // stored as the same key.
  EXPECT_EQ(world.textKeys[index].view(), std::string(63, 'v'));
  EXPECT_EQ(world.fonts[index].fontId, bm::hashId("body"));
  ASSERT_TRUE(world.texts[index]);
  EXPECT_EQ(world.texts[index]->text, "Hello");
  EXPECT_EQ(world.texts[index]->wrapPercent, 0.5f);

  const uint64_t silent = world.createEntity();
  // A description with no text makes no text record on an entity without kCmpText. Once the mask
  // has that bit, the same call makes one with an empty string, so the mask must be set before
  // apply.
  TextDesc{}.apply(world, silent);
  EXPECT_FALSE(world.texts[silent]);
  world.masks[silent] = fv::kCmpText;
  TextDesc{}.apply(world, silent);
  ASSERT_TRUE(world.texts[silent]);
  EXPECT_EQ(world.texts[silent]->text, "");
}

TEST(DescriptorApply, FullScreenStillOwnsItsClipDescription) {
  fv::World world;
  world.init(4);
  const uint64_t index = world.createEntity();
  TextureFileDesc texture;
  texture.filePath = "e01_s02_door.dds";  // not present: no quad, but a still description
  texture.apply(world, index);
  EXPECT_FALSE(world.stillClips[index]);  // mask has neither 0x2 nor 0x4
  // The mask is looked at during the call, so the bit has to be set first; the earlier apply made
  // nothing, and setting the bit afterwards does not make up for it.
  world.masks[index] = fv::kCmpFullscreenTexture;
  texture.apply(world, index);
  ASSERT_TRUE(world.stillClips[index]);
  // The slot has to own its record, because that is what lets the second apply and destroyEntity
  // delete it.
  EXPECT_TRUE(world.stillClips[index].owns());
  EXPECT_EQ(world.stillClips[index]->name, "e01/s02/e01_s02_door.dds");
  EXPECT_EQ(world.stillClips[index]->flags, uint32_t(fv::kClipStillImage));
  EXPECT_EQ(world.stillClips[index]->text, "(null)");
  EXPECT_EQ(world.stillClips[index]->startFrame, -1);
  EXPECT_EQ(world.stillClips[index]->loopEndFrame, -1);
  texture.apply(world, index);  // replaces (and deletes) the first
  world.destroyEntity(index);   // and this one dies with its entity
  EXPECT_FALSE(world.stillClips[index]);
}

}  // namespace
