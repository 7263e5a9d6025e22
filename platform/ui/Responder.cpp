// The default responder: everything unhandled goes up the chain.
#include "platform/ui/Responder.h"

namespace ui {

// Passes what a responder does not handle to the next one. Touches and motion climb by each
// default method calling the same method on nextResponder(), and are dropped where the chain ends.
// Actions are looked up first by targetForAction(), then performed by the one responder found.
void Responder::touchesBegan(const std::vector<Touch>& t) {
    if (Responder* n = nextResponder()) n->touchesBegan(t);
}
void Responder::touchesMoved(const std::vector<Touch>& t) {
    if (Responder* n = nextResponder()) n->touchesMoved(t);
}
void Responder::touchesEnded(const std::vector<Touch>& t) {
    if (Responder* n = nextResponder()) n->touchesEnded(t);
}
void Responder::touchesCancelled(const std::vector<Touch>& t) {
    if (Responder* n = nextResponder()) n->touchesCancelled(t);
}

void Responder::motionBegan(MotionType m) {
    if (Responder* n = nextResponder()) n->motionBegan(m);
}
void Responder::motionEnded(MotionType m) {
    if (Responder* n = nextResponder()) n->motionEnded(m);
}
void Responder::motionCancelled(MotionType m) {
    if (Responder* n = nextResponder()) n->motionCancelled(m);
}

// The base refuses every action, so a subclass overrides this together with performAction().
bool Responder::canPerformAction(const std::string&) const {
    return false;
}
bool Responder::performAction(const std::string&) {
    return false;
}

Responder* Responder::targetForAction(const std::string& name) {
    // Bounded: a chain longer than this is a cycle.
    Responder* r = this;
    for (int i = 0; r && i < 10000; ++i, r = r->nextResponder())
        if (r->canPerformAction(name)) return r;
    return nullptr;
}

bool Responder::sendAction(const std::string& name) {
    Responder* target = targetForAction(name);
    // If the target's performAction() returns false, no responder further up is tried.
    return target && target->performAction(name);
}

} // namespace ui
