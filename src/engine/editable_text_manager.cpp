/*
 * Creates and destroys the editable text manager through the framework's manager-instance helpers.
 */
#include "engine/editable_text_manager.h"

namespace fv {

EditableTextManager* createEditableTextManager() { return bm::createManagerInstance<EditableTextManager>(); }
void destroyEditableTextManager() { bm::destroyManagerInstance<EditableTextManager>(); }

}  // namespace fv
