// Base of every engine service.
#pragma once

namespace zavrel::engine {

class NgnBaseService {
public:
    virtual ~NgnBaseService() = default;
    // Every service overrides both; the base ones throw std::logic_error ("You must override start in
    // a subclass") so that a forgotten override shows at once.
    virtual bool start();
    virtual bool stop();
};

} // namespace zavrel::engine
