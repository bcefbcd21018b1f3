// The keyboard state of the current event.
#pragma once

namespace varn::ui {

class UEventUtils {
public:
    // Whether the Option (Alt) key is held; false without a GUI application.
    static bool OptionKeyIsDown();
};

}  // namespace varn::ui
