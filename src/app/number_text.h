// Numbers as script lines and the state dump write them.
#pragma once

#include <QString>

namespace quillon {

// A float as the shortest decimal that reads back to the same 32-bit value.
QString FloatText(float v);
// A double as the shortest decimal that reads back to the same value.
QString DoubleText(double v);

}  // namespace quillon
