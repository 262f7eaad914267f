// The canvas's pen tablet: opens a context on the tablet when the canvas
// loads, turns its packets and proximity changes into the pen's state, and
// closes the context when the canvas closes.
#pragma once

#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>

#include "engine/core/state.h"
#include "ui/events.h"
#include "ui/tablet/tablet.h"

namespace quillon {

class CanvasTablet : public QObject {
    Q_OBJECT
public:
    // clientOrigin gives the canvas client's origin on the screen, which
    // packets are mapped against.
    // `device`, when set as the tablet opens, is a simulated one used instead
    // of the system's.
    CanvasTablet(PenState& pen, const std::optional<SimulatedTablet>& device, EventListener* events,
                 std::function<QPoint()> clientOrigin);
    ~CanvasTablet() override;

    // Sets TabletReady: true with the context's extents when a tablet opened,
    // false (the mouse paints at full pressure) when there is none.
    void Open();
    void Close();
    // The open tablet, null when none opened.
    CTablet* Device() const { return tablet_.get(); }

private:
    void PacketArrival(qint32 X, qint32 Y, qint32 Pressure, qint32 Altitude);
    void ProximityChange(qint16 IsInContext);

    PenState& pen_;
    const std::optional<SimulatedTablet>& device_;
    EventListener* events_;
    std::function<QPoint()> clientOrigin_;
    std::unique_ptr<CTablet> tablet_;
};

}  // namespace quillon
