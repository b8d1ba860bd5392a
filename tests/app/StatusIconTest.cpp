// The tray icon at the sizes trays draw it: no pixel of the hands is blended
// with the face, so nothing looks soft.

#include "StatusIcon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

namespace vintrel {
namespace {

// Neither the face's blue, nor the hands' white, nor outside the face.
bool blended(QRgb pixel) {
    if (qAlpha(pixel) == 0) return false;
    const QColor c = QColor::fromRgba(pixel);
    return c != QColor(0x2f, 0x6f, 0xd6) && c != QColor(Qt::white);
}

TEST(StatusIcon, IsDrawnOnWholePixelsAtEachTraySize) {
    const QIcon icon = statusIcon();
    for (const int size : {16, 22, 24, 32}) {
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        const double centre = size / 2.0;
        int soft = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // The round edge of the face is smoothed at any size.
                const double fromCentre = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
                if (fromCentre > centre - 2.0) continue;
                if (blended(image.pixel(x, y))) ++soft;
            }
        }
        EXPECT_EQ(soft, 0) << size << " px";
        // White hands on a blue face.
        EXPECT_EQ(QColor(image.pixel(size / 2, size / 4)), QColor(Qt::white)) << size;
    }
}

}  // namespace
}  // namespace vintrel
