// Small icons drawn for the widget tests: a coloured disc with a white mark, at 2x.
#pragma once

#include <QImage>
#include <QPainter>

#include "platform/ui/Image.h"
#include "platform/ui/testing/UiTesting.h"

namespace widgettest {

inline ui::Image testIcon(const ui::Color& c, int mark, double points = 44) {
    const int px = int(points * 2);
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(c.r, c.g, c.b));
    p.drawEllipse(QRectF(2, 2, px - 4, px - 4));
    p.setBrush(Qt::white);
    const double m = px * 0.3;
    switch (mark % 3) {
    case 0:
        p.drawRect(QRectF(m, m, px - 2 * m, px - 2 * m));
        break;
    case 1:
        p.drawEllipse(QRectF(m, m, px - 2 * m, px - 2 * m));
        break;
    default: {
        const QPointF tri[] = {{px / 2.0, m}, {px - m, px - m}, {m, px - m}};
        p.drawPolygon(tri, 3);
    }
    }
    p.end();
    return ui::testing::imageFromPixels(img, 2);
}

} // namespace widgettest
