// The add-contact routine run for the screen that asked: its "Adding..." indicator, the routine off
// the main thread, and its answer on the main thread whether that screen is still there or not.
#pragma once

#include <functional>
#include <memory>

#include "screens/contacts/AddContactRoutine.h"

namespace ui {
class ViewController;
}

namespace zavrel::contacts {

// Shows the screen's blocking "Adding..." indicator (it goes with the screen) and runs the routine off
// the main thread. Back on it the indicator goes; a refusal is told in its alert even when the screen
// went meanwhile, since the person must learn that nobody was added; `ended` runs only while the
// screen lives, with whether the person was added.
void runAddContactFor(ui::ViewController& screen, std::shared_ptr<AddContactServices> services,
                      AddContactRequest request, std::function<void(bool added)> ended);

// Closes the screen after its request succeeded, when it is still the one in front of its navigation
// (a late answer must not close whatever took its place). False when it is not.
bool popIfInFront(ui::ViewController& screen);

} // namespace zavrel::contacts
