// Counts heap allocations made inside a device's real-time callback (zavrel::av::RealtimeSection).
// Linking counting_allocator.cpp into a test binary interposes malloc and its relatives (or, under
// the sanitizers, installs their allocation hook).
#pragma once

namespace zavrel_test {

long realtimeAllocations();
long allAllocations();

} // namespace zavrel_test
