#include "ui/tablet/tablet.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputDevice>
#include <QPointingDevice>
#include <QScreen>
#include <QTabletEvent>
#include <QWindow>

#include <cmath>
#include <optional>

namespace quillon {
namespace {

// A real tablet's context reports the screen at this many units a pixel, and
// pressure at this many levels, as common pens do.
constexpr int32_t kUnitsPerPixel = 10;
constexpr float kRealMaxPressure = 1023;

bool StylusListed() {
    for (const QInputDevice* d : QInputDevice::devices())
        if (d->type() == QInputDevice::DeviceType::Stylus || d->type() == QInputDevice::DeviceType::Airbrush)
            return true;
    return false;
}

}  // namespace

QSize CTablet::ScreenSize() const {
    if (simulated_) return simulated_->screen;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(0, 0);
}

CTablet::CTablet(const std::optional<SimulatedTablet>& simulated) : simulated_(simulated) {
    if (simulated_) {
        maxPressure_ = simulated_->maxPressure;
    } else {
        if (!StylusListed()) throw TabletError("no pen tablet is connected");
        maxPressure_ = kRealMaxPressure;
        qApp->installEventFilter(this);
    }
}

CTablet::~CTablet() = default;

void CTablet::setActive(bool active) { active_ = active; }

QString CTablet::CreateContext(const QString& name, int32_t /*flags*/) {
    CTabletContext& c = contexts_[name];
    if (simulated_) {
        c.extentX_ = simulated_->extentX;
        c.extentY_ = simulated_->extentY;
    } else {
        const QSize s = ScreenSize();
        c.extentX_ = s.width() * kUnitsPerPixel;
        c.extentY_ = s.height() * kUnitsPerPixel;
    }
    return name;
}

void CTablet::ChooseContext(const QString& name) {
    if (!contexts_.count(name)) throw TabletError("no tablet context named " + name.toStdString());
    chosen_ = name;
}

void CTablet::DeleteContext(const QString& name) {
    if (!contexts_.erase(name)) throw TabletError("no tablet context named " + name.toStdString());
    if (chosen_ == name) chosen_.clear();
}

CTabletContext& CTablet::CurrentContext() {
    auto it = contexts_.find(chosen_);
    if (chosen_.isEmpty() || it == contexts_.end()) throw TabletError("no tablet context is chosen");
    return it->second;
}

float CTablet::MaxPressure() const { return maxPressure_; }

bool CTablet::Delivering() const {
    auto it = contexts_.find(chosen_);
    return active_ && it != contexts_.end() && it->second.ContextEnabled;
}

void CTablet::DeliverPacket(int32_t x, int32_t y, int32_t pressure, int32_t altitude) {
    if (!Delivering()) return;
    emit PacketArrival(0, 0, x, y, 0, 0, pressure, 0, 0, altitude, 0, 0, 0, 0, ++serial_, 0);
}

void CTablet::DeliverProximity(int16_t isInContext) {
    if (!Delivering()) return;
    emit ProximityChange(isInContext, -1, 0, chosen_);
}

bool CTablet::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::TabletEnterProximity:
            DeliverProximity(-1);
            break;
        case QEvent::TabletLeaveProximity:
            DeliverProximity(0);
            break;
        case QEvent::TabletMove:
        case QEvent::TabletPress:
        case QEvent::TabletRelease: {
            // A tablet event reaches the window first, then its widgets: take it once.
            if (!qobject_cast<QWindow*>(watched)) break;
            auto* e = static_cast<QTabletEvent*>(event);
            const QSize screen = ScreenSize();
            if (screen.isEmpty() || !Delivering()) break;
            const CTabletContext& c = contexts_.at(chosen_);
            // The position in the window, carried to the screen as Qt places the
            // window: the canvas's origin is taken the same way, so the two
            // cancel wherever the window really is. Wayland tells a program
            // nothing of that; its events' global positions are Qt's guess.
            const QPointF g = static_cast<QWindow*>(watched)->mapToGlobal(e->position());
            const int32_t x = int32_t(std::lround(g.x() / screen.width() * c.ContextExtentX()));
            const int32_t y = int32_t(std::lround((screen.height() - g.y()) / screen.height() * c.ContextExtentY()));
            const int32_t pressure = int32_t(std::lround(e->pressure() * maxPressure_));
            // Altitude in tenths of a degree above the tablet; the eraser end
            // reports it negative.
            const double tilt = std::hypot(e->xTilt(), e->yTilt());
            int32_t altitude = int32_t(std::lround(std::max(0.0, 90.0 - tilt) * 10));
            if (e->pointerType() == QPointingDevice::PointerType::Eraser) altitude = -std::max(altitude, 1);
            DeliverPacket(x, y, pressure, altitude);
            break;
        }
        default:
            break;
    }
    return false;  // the window still gets the event, and its mouse events
}

}  // namespace quillon
