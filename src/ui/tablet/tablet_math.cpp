#include "ui/tablet/tablet_math.h"

namespace quillon {

bool MapTabletPacket(PenState& st, int32_t x, int32_t y, int32_t pressure, int32_t altitude,
                     const ScreenPlace& place, float maxPressure) {
    if (st.TabletExtX == 0 || st.TabletExtY == 0 || maxPressure == 0) return false;
    double sx = 0, sy = 0;
    if (x > 0) sx = double(x) / st.TabletExtX * place.screenWidth;
    if (y > 0) sy = double(y) / st.TabletExtY * place.screenHeight;
    sy = place.screenHeight - sy;  // the tablet's y grows upward
    st.PenX = float(sx - place.originX - 0.5);
    st.PenY = float(sy - place.originY - 0.5);
    // A reading beyond a full press (or below none) is held to 0..1: a larger
    // dab would leave coverage outside the stroke's dirty rectangle, where
    // the commit never clears it.
    double p = double(pressure) / double(maxPressure);
    if (!(p >= 0)) p = 0;
    if (p > 1) p = 1;
    st.PenPressure = float(p);
    st.PenAltitude = float(altitude);
    return true;
}

void ApplyProximity(PenState& st, int16_t isInContext) {
    if (isInContext == 0) st.PenInProximity = kFalse;
    else if (isInContext == -1) st.PenInProximity = kTrue;
}

}  // namespace quillon
