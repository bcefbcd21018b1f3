/*
 * Rounds widths and fills number placeholders for the progress displays.
 */
#include "ui/browser/ProgressTexts.h"

#include <cmath>

namespace varn::ui::browser {

int EvenCeilWidth(double width)
{
    const int whole = int(std::ceil(width));
    // 40.2 rounds up to 41, whose low bit adds 1: 42.
    return whole + (whole & 1);
}

std::string FillProgressNumbers(std::string format, std::initializer_list<long long> numbers)
{
    for (const long long number : numbers) {
        // Inserted digits hold no "%d", so each search may start at the front; surplus numbers are
        // dropped.
        const std::size_t at = format.find("%d");
        if (at == std::string::npos)
            break;
        format.replace(at, 2, std::to_string(number));
    }
    return format;
}

}  // namespace varn::ui::browser
