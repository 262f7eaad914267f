#include "ui/tablet/canvas_tablet.h"

#include <QSize>
#include <QString>

#include <utility>

#include "ui/event_log.h"
#include "ui/tablet/tablet_math.h"

namespace quillon {
namespace {
constexpr const char* kContextName = "FirstContext";
}

CanvasTablet::CanvasTablet(PenState& pen, std::function<QPoint()> clientOrigin)
    : pen_(pen), clientOrigin_(std::move(clientOrigin)) {}

CanvasTablet::~CanvasTablet() = default;

void CanvasTablet::Open() {
    try {
        tablet_ = std::make_unique<CTablet>();
        CTablet* t = tablet_.get();
        connect(t, &CTablet::PacketArrival, this,
                [this](qint32, qint32, qint32 X, qint32 Y, qint32, qint32, qint32 Pressure, qint32, qint32,
                       qint32 Altitude, qint32, qint32, qint32, qint32, qint32, qint32) {
                    PacketArrival(X, Y, Pressure, Altitude);
                });
        connect(t, &CTablet::ProximityChange, this,
                [this](qint16 IsInContext, qint16, qint32, const QString&) { ProximityChange(IsInContext); });
        t->CreateContext(kContextName, 0);
        t->ChooseContext(kContextName);
        t->setActive(true);
        CTabletContext& context = t->CurrentContext();
        context.ContextEnabled = true;
        pen_.TabletExtX = context.ContextExtentX();
        pen_.TabletExtY = context.ContextExtentY();
        pen_.TabletReady = kTrue;
    } catch (const TabletError&) {
        // No tablet: the mouse paints with full pressure.
        pen_.TabletReady = kFalse;
    }
}

void CanvasTablet::Close() {
    if (!tablet_) return;
    try {
        tablet_->CurrentContext().ContextEnabled = false;
        tablet_->DeleteContext(kContextName);
        tablet_->setActive(false);
    } catch (const TabletError&) {
    }
}

void CanvasTablet::PacketArrival(qint32 X, qint32 Y, qint32 Pressure, qint32 Altitude) {
    RecordLine(QString("tablet-packet %1 %2 %3 %4").arg(X).arg(Y).arg(Pressure).arg(Altitude));
    const QSize screen = TabletScreenSize();
    const QPoint origin = clientOrigin_();
    MapTabletPacket(pen_, X, Y, Pressure, Altitude, {screen.width(), screen.height(), origin.x(), origin.y()},
                    tablet_ ? tablet_->MaxPressure() : 0.0f);
}

void CanvasTablet::ProximityChange(qint16 IsInContext) {
    RecordLine(QString("tablet-proximity %1").arg(IsInContext));
    ApplyProximity(pen_, IsInContext);
}

}  // namespace quillon
