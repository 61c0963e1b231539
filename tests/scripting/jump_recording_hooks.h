#pragma once
// The engine stand-in of the walker and window tests: it records the jumps
// asked of it and answers which nodes are menus.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scripting/scripting_test_support.h"

namespace fv::test {

class JumpRecordingHooks : public RecordingEngineHooks {
 public:
  void requestGotoNode(std::string node) override { requests.push_back(std::move(node)); }
  bool isMenuNode(uint32_t nodeId) override { return menuNodes.count(nodeId) != 0; }

  std::vector<std::string> requests;
  std::set<uint32_t> menuNodes;
};

}  // namespace fv::test
