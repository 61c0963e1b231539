#include "framework/app_config.h"

namespace bm {

void trackEditorWindow(float) {}

}  // namespace bm
