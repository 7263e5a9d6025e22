// Colours with components from 0 to 1.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// Holds a colour as four doubles and makes one from 0 to 255 components, from hex text or from a
// fixed set of named colours. The constexpr factories can be used in constants. A default colour
// has all components zero and so equals clear(). Components are stored as given, without clamping.
struct Color {
    double r = 0, g = 0, b = 0, a = 0;

    constexpr Color() = default;
    constexpr Color(double r_, double g_, double b_, double a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    bool operator==(const Color&) const = default;

    // 0..255 components, as designers give them.
    static constexpr Color rgb(int r, int g, int b, double alpha = 1) {
        // The divisor is a double because whole-number division would turn each component below
        // 255 into 0. The tint's green of 122 becomes about 0.478.
        return {r / 255.0, g / 255.0, b / 255.0, alpha};
    }
    // "#RRGGBB", "#RRGGBBAA" or without '#'; clear() when malformed.
    static Color fromHex(const std::string& hex);
    static constexpr Color white(double w, double alpha = 1) { return {w, w, w, alpha}; }

    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static constexpr Color lightGray() { return {2 / 3.0, 2 / 3.0, 2 / 3.0, 1}; }
    static constexpr Color darkGray() { return {1 / 3.0, 1 / 3.0, 1 / 3.0, 1}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
    static constexpr Color yellow() { return {1, 1, 0, 1}; }
    static constexpr Color orange() { return {1, 0.5, 0, 1}; }
    static constexpr Color tint() { return rgb(0, 122, 255); }
    static constexpr Color groupTableBackground() { return rgb(239, 239, 244); }

    // Replaces the alpha and does not multiply it with the old one.
    Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
    bool isClear() const { return a <= 0; }
    uint32_t argb() const;
};

} // namespace ui
