// What made a scripted page navigate (shared by the view and its engine module).
#pragma once

namespace ui {

enum class ScriptedNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, Typed, Other };

} // namespace ui
