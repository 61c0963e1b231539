// The player draws only the passes that can change a pixel of the picture:
// at each of the film's busy places, a frame drawn that way is, to the last
// bit, the frame the render graph's reference draws from the same state with
// every switched-on pass in full, and the average colour read from it is the
// same. A cut that changes a pixel fails here. Frames are drawn the
// player's way in between, so a cut that leaves a target stale for a later
// frame shows as well. Besides the places at rest, the states in which the
// cuts decide otherwise are looked at: a choice growing under the pointer,
// easier reading, and Arabic, whose lines run right to left.
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/film_at_nodes.h"

namespace bm::test {
namespace {

// Frames compared at each picture, a few updates apart so that what moves
// (the clip, the choices' wobble, the timeout bar) is seen in more than one
// state.
constexpr int kComparedFrames = 3;
constexpr int kUpdatesBetween = 4;

class FramePassesIdentity : public FilmAtNodes {
 protected:
  // The first pixel where the two pictures differ, described; empty when none.
  static std::string firstDifference(const std::vector<uint8_t>& drawn, const std::vector<uint8_t>& reference,
                                     int width) {
    if (drawn.size() != reference.size()) return "the pictures differ in size";
    size_t differing = 0;
    size_t first = drawn.size();
    for (size_t i = 0; i < drawn.size(); ++i) {
      if (drawn[i] == reference[i]) continue;
      if (differing++ == 0) first = i;
    }
    if (differing == 0) return {};
    const size_t pixel = first / 3;
    std::ostringstream text;
    // The read-back's rows run bottom up.
    text << differing << " channel values differ, first at x " << pixel % width << ", " << pixel / width
         << " rows from the bottom: " << int {drawn[first]} << " drawn, " << int {reference[first]} << " in the reference";
    return text.str();
  }

  // The frames of the place as it stands, compared with the reference's.
  void expectTheReferenceFrames(const std::string& look) {
    for (int compared = 0; compared < kComparedFrames; ++compared) {
      for (int frame = 0; frame < kUpdatesBetween; ++frame) step();
      update();
      const DrawnFrame drawn = draw(false);
      const DrawnFrame reference = draw(true);
      const std::string difference = firstDifference(drawn.pixels, reference.pixels, static_cast<int>(getWindowWidth()));
      EXPECT_TRUE(difference.empty()) << "frame " << compared << ": " << difference;
      EXPECT_EQ(drawn.averageColour, reference.averageColour) << "frame " << compared;
      if (!difference.empty()) {
        screenshot("frame_passes_" + look);
        break;
      }
    }
  }

  // The save's settings took: otherwise the place would be looked at as it
  // is at rest, and the cuts' other decisions never compared.
  void expectTheSettingsShown(const FilmPicture& picture) {
    if (picture.easierReading) {
      EXPECT_NE(engine().renderGraph().findView(fv::compositeViewId(true), -1), nullptr)
          << "the view list has no easy-reading composite";
    }
    if (picture.textLanguage != kDefaultLanguage) {
      EXPECT_EQ(instanceOf<LocalizationManagerImplementation>()->getTextLanguage(), picture.textLanguage)
          << "the save's text language did not take";
    }
  }

  void expectTheReferencePictureAt(const FilmPicture& picture) {
    SCOPED_TRACE(picture.name);
    const bool reached = reach(picture);
    EXPECT_TRUE(reached) << "the film never came to " << picture.name;
    if (reached) {
      expectTheSettingsShown(picture);
      expectTheReferenceFrames(picture.name);
      if (picture.hoveredChoice >= 0) expectTheReferenceFramesWhileTheChoiceGrows(picture);
    }
    stop();
  }

  // The pointer comes onto the choice and stays: the frames are compared as
  // the choice grows (and stops wobbling), until it has all but its hovered
  // size.
  void expectTheReferenceFramesWhileTheChoiceGrows(const FilmPicture& picture) {
    SCOPED_TRACE("the pointer on story choice " + std::to_string(picture.hoveredChoice));
    ASSERT_TRUE(pointAtStoryChoice(picture.hoveredChoice)) << "no story choice " << picture.hoveredChoice << " shown";
    expectTheReferenceFrames(std::string(picture.name) + "_hovered");
    const int64_t entity = storyChoice(picture.hoveredChoice);
    ASSERT_GE(entity, 0) << "the choice is no longer shown";
    EXPECT_GT(engine().storyWorld().choices[static_cast<uint64_t>(entity)]->m_tightenAmount, 0.5f)
        << "the choice did not grow under the pointer";
  }
};

TEST_P(FramePassesIdentity, TheBusiestPicturesAreTheReferencesToTheLastBit) {
  for (const FilmPicture& picture : kBusiestPictures) expectTheReferencePictureAt(picture);
}

TEST_P(FramePassesIdentity, TheOtherPlacesAndThePauseMenuAreTheReferencesToTheLastBit) {
  for (const FilmPicture& picture : kOtherPictures) expectTheReferencePictureAt(picture);
}

TEST_P(FramePassesIdentity, AHoveredChoiceEasierReadingAndArabicAreTheReferencesToTheLastBit) {
  for (const FilmPicture& picture : kChangedStatePictures) expectTheReferencePictureAt(picture);
}

INSTANTIATE_TEST_SUITE_P(Renderers, FramePassesIdentity, ::testing::Values(kRendererOpenGL),
                         [](const ::testing::TestParamInfo<RendererId>&) { return std::string("OpenGL"); });

}  // namespace
}  // namespace bm::test
