// The host application's automation object: its operations keep the host's
// names. Objects are created by class name through a small registry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/plane.h"

namespace quillon {

// A host operation that failed (the host gone, a file unreadable or unwritable).
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the host needs of the canvas window it is handed: a way to show it.
class HostWindow {
public:
    virtual ~HostWindow() = default;
    virtual void ShowFromHost() = 0;
};

class Host {
public:
    virtual ~Host() = default;
    virtual double Tarn_BufferWidth() = 0;
    virtual double Tarn_BufferHeight() = 0;
    virtual Plane Tarn_GetRBuffer() = 0;
    virtual Plane Tarn_GetGBuffer() = 0;
    virtual Plane Tarn_GetBBuffer() = 0;
    virtual double Tarn_GetPaperWidth() = 0;
    virtual double tarn_GetPaperHeight() = 0;
    virtual Plane Tarn_GetPaper() = 0;
    virtual void Tarn_SendFormObject(HostWindow*& form, int16_t& zero) = 0;
    virtual void Tarn_SaveUndo() = 0;
    virtual void Tarn_SetRbuffer(Plane& plane) = 0;
    virtual void Tarn_SetGbuffer(Plane& plane) = 0;
    virtual void Tarn_SetBbuffer(Plane& plane) = 0;
    virtual void tarn_Refresh() = 0;
    virtual std::string Tarn_WallpaperFilename() = 0;
};

// The host's class name.
inline constexpr const char* kHostClassName = "Glimmerfold.Vantocel_Class";

using HostFactory = std::function<std::shared_ptr<Host>()>;
void RegisterHostClass(const std::string& className, HostFactory factory);
void UnregisterHostClass(const std::string& className);
// Throws HostError when no class of that name is registered or its factory fails.
std::shared_ptr<Host> CreateHostObject(const std::string& className);

}  // namespace quillon
