// A phone-sized root view shown on the offscreen platform, with test mode on.
#pragma once

#include <QApplication>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "platform/ui/testing/UiTesting.h"

namespace ut = ui::testing;

namespace uitest {

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
        root->setBackgroundColor(ui::Color::white());
        ui::testing::ensureShown(*root);
    }
    void TearDown() override {
        root.reset();
        QApplication::processEvents();
    }

    template <class T, class... A> std::shared_ptr<T> add(const ui::Rect& frame, A&&... args) {
        auto v = std::make_shared<T>(std::forward<A>(args)...);
        v->setFrame(frame);
        root->addSubview(v);
        return v;
    }

    std::shared_ptr<ui::View> root;
};

inline unsigned rgbOf(unsigned argb) {
    return argb & 0xFFFFFF;
}

// A rectangle in points as the widget's pixels at the scale in use (ZAVREL_SCALE).
inline QRect px(double x, double y, double w, double h) {
    // Edges are rounded as the layer rounds them.
    const double s = ui::scale();
    const int x0 = int(std::lround(x * s)), y0 = int(std::lround(y * s));
    return QRect(x0, y0, int(std::lround((x + w) * s)) - x0, int(std::lround((y + h) * s)) - y0);
}

} // namespace uitest
