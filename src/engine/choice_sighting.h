#pragma once
// What the viewer has seen of a choice, frame by frame: a click is judged by
// the picture that was on screen when it was pressed. A choice comes into
// view in the first frame that draws it readable (its alpha at least
// kReadableChoiceAlpha) and stays in view in every following frame that
// still draws it at all, so one that has been read stays clickable while it
// fades out. A frame that does not draw it (gone, hidden under a menu or a
// loading panel) ends the run.
#include <cstdint>

#include "story/entity_records.h"

namespace fv {

// The alpha from which a choice's words can be read: most of its letters
// are formed by then (each letter forms over its own last part of the fade).
constexpr float kReadableChoiceAlpha = 0.5f;

// The choice as drawn in frame (its alpha that frame) joins the record.
void noteChoiceDrawn(vesk::Choice& choice, float alpha, uint64_t frame);

// Whether frame drew the choice within its latest run in view.
bool isChoiceInViewAt(const vesk::Choice& choice, uint64_t frame);

// A choice with no fade-in that has not been drawn yet (an area of the
// picture, mostly): its first step leaves the wait at alpha 0, yet the frame
// being built shows it whole, since the picture it lies on is there.
bool comesInWhole(const vesk::Choice& choice);

// Whether the latest frame drawn (the frame now being built, or the one
// before it) has the choice in view, or the frame being built will show it
// whole.
bool isChoiceInViewNow(const vesk::Choice& choice, uint64_t frame);

}  // namespace fv
