// HeaderBox: the device names of the header strip never overprint its captions or each other.
#include "ui/shell/HeaderBox.h"

#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

namespace {

TEST(HeaderBoxTest, NamesKeepClearOfTheMappingCaptionAndOfEachOther) {
    const QSize box(425, 129);
    const QString longDriver = "USB AX driver, 80 channels, 12 bit, 300 V, rack 3 of the optics lab";
    const QString longMirror = "Membrane mirror, 61 channels, 30 mm, hexagonal pads, spare unit";
    struct Case {
        const char* Name;
        QString Driver;
        QString Mirror;
        bool DriverWhole;
        bool MirrorWhole;
    } cases[] = {
        {"defaults", "Mirror Driver", "Deformable Mirror", true, true},
        {"long driver", longDriver, "Deformable Mirror", false, true},
        {"long mirror", "Mirror Driver", longMirror, true, false},
        {"both long", longDriver, longMirror, false, false},
        {"the demo's driver", "USB DI driver, 20 channels, 8 bit, 250 V", "Deformable Mirror", false, true},
    };
    for (int pixels : {11, 13, 16}) {
        QFont font = QApplication::font();
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        for (const Case& c : cases) {
            const HeaderPaint::NamePlaces places = HeaderPaint::PlaceNames(metrics, box, c.Driver, c.Mirror);
            const std::string name = std::string(c.Name) + " at " + std::to_string(pixels) + " px";
            EXPECT_FALSE(places.Driver.intersects(places.Mapping)) << name;
            EXPECT_FALSE(places.Mirror.intersects(places.Driver)) << name;
            EXPECT_TRUE(QRect(QPoint(0, 0), box).contains(places.Mirror)) << name;
            // The strip is drawn for its design font of 11 pixels: short names fit whole there.
            if (pixels == HeaderPaint::FontPixels) {
                EXPECT_EQ(places.DriverText == c.Driver, c.DriverWhole) << name;
                EXPECT_EQ(places.MirrorText == c.Mirror, c.MirrorWhole) << name;
            }
            // Centred on their places, as far as whole pixels allow.
            EXPECT_LE(std::abs(places.Driver.center().x() - 222), 1) << name;
            EXPECT_LE(std::abs(places.Mirror.center().x() - 343), 1) << name;
        }
    }
}

} // namespace
