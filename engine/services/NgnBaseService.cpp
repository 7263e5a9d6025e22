/*
 * Both base operations throw std::logic_error, so a service must override whichever of them gets
 * called.
 */
#include "engine/services/NgnBaseService.h"

#include <stdexcept>

namespace zavrel::engine {

bool NgnBaseService::start() {
    throw std::logic_error("You must override start in a subclass");
}

bool NgnBaseService::stop() {
    throw std::logic_error("You must override stop in a subclass");
}

} // namespace zavrel::engine
