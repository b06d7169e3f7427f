// The library's entry functions.
#include "ostrel_impl.h"
#include "quillane/version.h"

namespace Ostrel {

namespace {

// Keeps one system object behind this pointer, made on demand by apiOpen() and cleared by
// apiClose().
detail::OstrelImpl* instance = nullptr;

}  // namespace

ISystem& apiOpen()
{
    if (!instance)
        instance = new detail::OstrelImpl;
    return *instance;
}

void apiClose()
{
    // Clears the pointer before the destructor runs; deleting null does nothing.
    detail::OstrelImpl* system = instance;
    instance = nullptr;
    delete system;
}

// 80001 splits into 0, 8, 0 and 1.
OstrelErrorCode_ apiVersion(unsigned* major, unsigned* minor, unsigned* patch, unsigned* build)
{
    if (!major || !minor || !patch || !build)
        return Enum::InvalidParameter;
    *major = QUILLANE_VERSION / 1000000;
    *minor = QUILLANE_VERSION / 10000 % 100;
    *patch = QUILLANE_VERSION / 100 % 100;
    *build = QUILLANE_VERSION % 100;
    return Enum::Success;
}

}  // namespace Ostrel
