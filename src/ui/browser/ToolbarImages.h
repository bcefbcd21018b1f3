// The toolbars' named images: the program's own picture of that name when
// it ships one or draws one (the flag), else a drawing of the style
// standing in for it (none for a name it does not know).
#pragma once

#include <QIcon>

namespace varn::ui {

QIcon ProgramToolbarImage(const char* name);

}  // namespace varn::ui
