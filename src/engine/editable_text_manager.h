#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "framework/event_manager.h"
#include "framework/manager.h"

namespace fv {

// Serves only as the factory argument of editable texts: its map starts empty
// and is never filled, and it takes part in no phase.
class EditableTextManager : public bm::Manager, public bm::EventResponder {
 public:
  bool init() override { return true; }
  void shutdown() override {}
  void onEvent(bm::EventId, const bm::EventArgs&) override {}

 private:
  std::map<uint32_t, std::string> m_texts;
};

EditableTextManager* createEditableTextManager();
void destroyEditableTextManager();

}  // namespace fv
