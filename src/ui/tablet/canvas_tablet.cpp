/*
 * Bridges the tablet object to the pen's state. Open builds a CTablet over the simulated device or
 * the system's, connects its two signals to the private handlers, then creates, chooses, activates
 * and enables one named context and copies that context's extents into the pen state. Each packet
 * or proximity change is first reported to the event listener and then mapped into PenState. Close
 * disables and deletes the context. The handlers can fire only after Open, because the signals are
 * connected there.
 */
#include "ui/tablet/canvas_tablet.h"

#include <QSize>
#include <QString>

#include <utility>

#include "ui/tablet/tablet_math.h"

namespace quillon {
namespace {
constexpr const char* kContextName = "FirstContext";
}

CanvasTablet::CanvasTablet(PenState& pen, const std::optional<SimulatedTablet>& device, EventListener* events,
                           std::function<QPoint()> clientOrigin)
    : pen_(pen), device_(device), events_(events), clientOrigin_(std::move(clientOrigin)) {}

CanvasTablet::~CanvasTablet() = default;

void CanvasTablet::Open() {
    try {
        // The constructor throws TabletError when no stylus is listed, so a missing tablet falls
        // to the catch with tablet_ still null.
        tablet_ = std::make_unique<CTablet>(device_);
        CTablet* t = tablet_.get();
        connect(t, &CTablet::PacketArrival, this,
                [this](qint32, qint32, qint32 X, qint32 Y, qint32, qint32, qint32 Pressure, qint32, qint32,
                       qint32 Altitude, qint32, qint32, qint32, qint32, qint32, qint32) {
                    PacketArrival(X, Y, Pressure, Altitude);
                });
        connect(t, &CTablet::ProximityChange, this,
                [this](qint16 IsInContext, qint16, qint32, const QString&) { ProximityChange(IsInContext); });
        // ChooseContext throws unless a context by that name exists, so the context is created
        // first. Packets are delivered only while the tablet is active and the chosen context is
        // enabled, so both steps below are needed.
        t->CreateContext(kContextName, 0);
        t->ChooseContext(kContextName);
        t->setActive(true);
        CTabletContext& context = t->CurrentContext();
        context.ContextEnabled = true;
        // These extents are the scale MapTabletPacket divides by; while either is zero, every
        // packet is ignored.
        pen_.TabletExtX = context.ContextExtentX();
        pen_.TabletExtY = context.ContextExtentY();
        pen_.TabletReady = kTrue;
    } catch (const TabletError&) {
        // No tablet: the mouse paints with full pressure.
        pen_.TabletReady = kFalse;
    }
}

void CanvasTablet::Close() {
    // There is nothing to close when Open found no tablet. Errors raised while closing are
    // swallowed.
    if (!tablet_) return;
    try {
        tablet_->CurrentContext().ContextEnabled = false;
        tablet_->DeleteContext(kContextName);
        tablet_->setActive(false);
    } catch (const TabletError&) {
    }
}

void CanvasTablet::PacketArrival(qint32 X, qint32 Y, qint32 Pressure, qint32 Altitude) {
    SessionEvent e{EventKind::TabletPacket};
    e.n[0] = X, e.n[1] = Y, e.n[2] = Pressure, e.n[3] = Altitude;
    Tell(events_, e);
    // Without a tablet, the screen is empty and the full-press pressure is zero, and a zero
    // pressure makes MapTabletPacket drop the packet.
    const QSize screen = tablet_ ? tablet_->ScreenSize() : QSize();
    const QPoint origin = clientOrigin_();
    MapTabletPacket(pen_, X, Y, Pressure, Altitude, {screen.width(), screen.height(), origin.x(), origin.y()},
                    tablet_ ? tablet_->MaxPressure() : 0.0f);
}

void CanvasTablet::ProximityChange(qint16 IsInContext) {
    SessionEvent e{EventKind::TabletProximity};
    e.n[0] = IsInContext;
    Tell(events_, e);
    ApplyProximity(pen_, IsInContext);
}

}  // namespace quillon
