// The environment that DOS hands every program.
#pragma once

#include <string>
#include <string_view>

// The value of an environment variable, empty when it is not set.
std::string DosGetEnv(std::string_view name);
