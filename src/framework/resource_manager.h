#pragma once
// The resource cache. For now the manager takes its place in the frame with
// its name and phase flags; the cache itself arrives with the resource work.
#include "framework/manager.h"

namespace bm {

class ResourceManager : public Manager {
 public:
  bool init() override;
  void shutdown() override {}
};

ResourceManager* createResourceManager();
void destroyResourceManager();

}  // namespace bm
