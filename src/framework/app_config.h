#pragma once

namespace bm {

// Persists the window geometry under "editor_settings/window/" once it has
// settled; called by SystemManager::update after the managers' updates.
void trackEditorWindow(float dt);

}  // namespace bm
