/*
 * Maps class names to host factories so a program can make its host by name; registering a name
 * again replaces its factory, and creating throws HostError for an unknown name or a factory that
 * returns null.
 */
#include <map>

#include "host/host.h"

namespace quillon {
namespace {
// A function-local static, so the map is built on first use whatever order other statics start in.
std::map<std::string, HostFactory>& Registry() {
    static std::map<std::string, HostFactory> registry;
    return registry;
}
}  // namespace

void RegisterHostClass(const std::string& className, HostFactory factory) {
    Registry()[className] = std::move(factory);
}

void UnregisterHostClass(const std::string& className) { Registry().erase(className); }

std::shared_ptr<Host> CreateHostObject(const std::string& className) {
    auto it = Registry().find(className);
    if (it == Registry().end()) throw HostError("cannot create the host object: no class \"" + className + "\"");
    std::shared_ptr<Host> host = it->second();
    if (!host) throw HostError("cannot create the host object of class \"" + className + "\"");
    return host;
}

}  // namespace quillon
