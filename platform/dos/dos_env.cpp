// The environment that DOS hands every program.
#include "platform/dos/dos_env.h"

#include "platform/host/host.h"

std::string DosGetEnv(std::string_view name) {
    const char* value = DosHost.GetEnv(std::string(name).c_str());
    return value ? std::string(value) : std::string();
}
