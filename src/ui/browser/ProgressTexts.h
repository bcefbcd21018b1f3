// Small text and size helpers shared by the progress displays.
#pragma once

#include <initializer_list>
#include <string>

namespace varn::ui::browser {

// Text widths are rounded up to an even number of points.
int EvenCeilWidth(double width);

// The "%d" placeholders of a (localized) format filled in order.
std::string FillProgressNumbers(std::string format, std::initializer_list<long long> numbers);

}  // namespace varn::ui::browser
