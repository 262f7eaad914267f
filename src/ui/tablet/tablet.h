// The pen tablet component: one tablet object with named contexts, raising
// packet and proximity events on the user-interface thread. It runs over
// Qt's tablet events, or over a simulated device for scripts and tests.
#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

class QWindow;

namespace quillon {

class TabletError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A simulated tablet: its context extents, full-press pressure and the
// primary screen it maps onto.
struct SimulatedTablet {
    int32_t extentX = 0, extentY = 0;
    float maxPressure = 0;
    QSize screen{1024, 768};
};

class CTabletContext {
public:
    bool ContextEnabled = false;
    int32_t ContextExtentX() const { return extentX_; }
    int32_t ContextExtentY() const { return extentY_; }

private:
    friend class CTablet;
    int32_t extentX_ = 0, extentY_ = 0;
};

class CTablet : public QObject {
    Q_OBJECT
public:
    // The simulated device when there is one; else the system's. Throws
    // TabletError when no stylus can be used (none listed by the system).
    explicit CTablet(const std::optional<SimulatedTablet>& simulated);
    // The primary screen size the tablet maps onto.
    QSize ScreenSize() const;
    ~CTablet() override;

    void setActive(bool active);
    bool Active() const { return active_; }
    QString CreateContext(const QString& name, int32_t flags);
    void ChooseContext(const QString& name);
    void DeleteContext(const QString& name);
    // Throws TabletError when no context is chosen.
    CTabletContext& CurrentContext();
    float MaxPressure() const;

    // Raises the events as the device would (the simulated device's entry).
    void DeliverPacket(int32_t x, int32_t y, int32_t pressure, int32_t altitude);
    void DeliverProximity(int16_t isInContext);

signals:
    void PacketArrival(qint32 ContextHandle, qint32 Cursor, qint32 X, qint32 Y, qint32 Z, qint32 Buttons,
                       qint32 Pressure, qint32 TangentPressure, qint32 Azimuth, qint32 Altitude, qint32 Twist,
                       qint32 Pitch, qint32 Roll, qint32 Yaw, qint32 PacketSerial, qint32 PacketTime);
    void ProximityChange(qint16 IsInContext, qint16 IsPhysical, qint32 ContextHandle, const QString& ContextName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Delivering() const;

    std::optional<SimulatedTablet> simulated_;
    bool active_ = false;
    float maxPressure_ = 0;
    std::map<QString, CTabletContext> contexts_;
    QString chosen_;
    qint32 serial_ = 0;
};

}  // namespace quillon
