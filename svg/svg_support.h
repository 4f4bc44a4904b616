// Helpers of the SVG layer: number text as an output stream writes it, in the
// classic "C" form whatever the locale, and the safe way to hand a new element
// to its parent. Stateless; any thread. Private to the library.
#pragma once

#include "model/element.h"

#include <memory>
#include <ostream>
#include <string>
#include <utility>

// The value as a stream with default formatting and the given precision
// writes it: by default six significant digits, no trailing zeros, exponent
// form for very large or small values.
std::string TQSVGNumberText(double value, int precision = 6);
// The number a text starts with ("37" of "37px"), 0 when it starts with none.
double TQSVGLeadingNumber(std::string const& text);

// Gives an empty range low..high a span: one unit, or a part of low's size
// where adding 1 changes nothing. False when the result is no finite range.
// Charts draw and recalculate their ranges with this one rule.
bool TQSVGWidenEmptyRange(double& low, double& high);

// Creates an element and pushes it into parent, which owns it from then on;
// if the push throws, the element is freed. Returns the new element.
template <class Element, class... Args>
Element* TQSVGAppend(TQXMLComplexElement& parent, Args&&... args) {
    auto element = std::make_unique<Element>(std::forward<Args>(args)...);
    parent << element.get();
    return element.release();
}
