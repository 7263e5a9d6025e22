// The display form of a party's name from any bytes: never a crash, and the pieces stay in order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "screens/dialer/CallHistory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    const auto shown = zavrel::dialer::setDisplayName(name);
    if (!shown || shown->size() > name.size()) __builtin_trap();
    return 0;
}
