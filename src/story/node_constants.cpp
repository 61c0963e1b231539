#include "story/node_constants.h"

#include <utility>

void NodeConstants::moveAssign(NodeConstants& target, NodeConstants& source) {
  if (&target == &source) return;
  std::string audioEvent = std::move(source.m_audioEvent);
  source.m_audioEvent.clear();
  target = source;  // every plain field; the string is empty by now
  target.m_audioEvent = std::move(audioEvent);
}
