/*
 * Defines the pane's defaulted destructor out of line; the referenced list outlives it.
 */
#include "ui/lists/ThreadViewPane.h"

namespace varn::ui {

ThreadViewPane::~ThreadViewPane() = default;

}  // namespace varn::ui
