// Pixel tests of the mirror drawing, the colour legend and the extra-channel column.
#include "painting/PlotPainter.h"

#include "devices/DM.h"
#include "model/PixelArithmetic.h"
#include "painting/PlotCanvas.h"
#include "painting/QtColour.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace {

// Colour without alpha, so pixels read from an image and colours taken from a TColor compare by
// their three channels alone.
struct Rgb {
    int R, G, B;
    bool operator==(const Rgb&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, so it must
// stay in the same namespace as Rgb.
void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "(" << c.R << ", " << c.G << ", " << c.B << ")";
}

// Resolved before the channels are split, because constants such as clBtnFace name system colours.
Rgb Of(TColor c) {
    const TColor rgb = ResolveColour(c);
    return {RedOf(rgb), GreenOf(rgb), BlueOf(rgb)};
}

Rgb At(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p)};
}

// In the mirror tests Face is the background around the mirror and WorkSpace the mirror's own area
// between the actuators.
const Rgb Face = Of(clBtnFace);
const Rgb WorkSpace = Of(clAppWorkSpace);
const Rgb Black{0, 0, 0};
const Rgb White{255, 255, 255};
// A near-black that none of the expected drawings contain, so a pixel still holding it was not
// painted.
const Rgb Marker{1, 2, 3};

// One fixed format for all images, because QImage's comparison treats images of different formats
// as unequal.
QImage Blank(int w, int h, Rgb fill = Marker) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(fill.R, fill.G, fill.B));
    return image;
}

// Counts the pixels that have the colour and satisfy the predicate. Passing the region where a
// colour must not appear turns it into a leak check that should give 0.
int CountColour(const QImage& image, Rgb colour, auto&& where) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (where(x, y) && At(image, x, y) == colour)
                ++n;
    return n;
}

// A 10 mm mirror on a 400 x 300 field: 28571.43 pixels per metre, centre (200, 150).
class MirrorPicture : public ::testing::Test {
protected:
    MirrorPicture() {
        Model.Diameter = 0.01;
        // The plot refers to Model and does not copy it: the diameter test changes Model.Diameter
        // later and expects the next drawing to follow.
        Plot.SetMirrorModel(&Model);
    }

    // Each call starts from a fresh Marker image, while Plot keeps its shapes, voltages and Scale
    // from one call to the next.
    QImage Draw(int w = 400, int h = 300) {
        QImage image = Blank(w, h);
        PlotPainter(Plot).DrawPlot(image);
        return image;
    }

    // Declared before Plot so that it outlives the plot that points to it.
    DM Model;
    TActuatorPlot Plot;
};

// With no actuator count set, even the background stays unpainted and the Marker fill survives. A
// refused diameter differs: there the image turns to Face.
TEST_F(MirrorPicture, WithoutShapesNothingIsPaintedAtAll) {
    const QImage image = Draw();
    EXPECT_EQ(image, Blank(400, 300));
}

TEST_F(MirrorPicture, ScaleCentreAndOutlineOfTheExample) {
    Plot.SetActuatorCount(1); // one slot, never filled: background and outline only
    const QImage image = Draw();
    // DrawPlot writes Scale, so it is read after Draw. The shorter side decides: 300 pixels over
    // 10.5 mm, the diameter plus 5 percent.
    EXPECT_FLOAT_EQ(Plot.Scale, static_cast<float>(300 / (0.01 * 1.05)));
    EXPECT_NEAR(Plot.Scale, 28571.43, 0.01);
    EXPECT_EQ(At(image, 0, 0), Face);
    EXPECT_EQ(At(image, 200, 150), WorkSpace);
    // The outline's box runs from (57, 7) to (342, 292), the right and bottom edges excluded.
    EXPECT_EQ(At(image, 57, 150), Black);
    // Pairs of neighbouring pixels, one on the outline and one just outside it, pin each edge to
    // the exact pixel.
    EXPECT_EQ(At(image, 56, 150), Face);
    EXPECT_EQ(At(image, 341, 150), Black);
    EXPECT_EQ(At(image, 342, 150), Face);
    EXPECT_EQ(At(image, 200, 7), Black);
    EXPECT_EQ(At(image, 200, 6), Face);
    EXPECT_EQ(At(image, 200, 291), Black);
    EXPECT_EQ(At(image, 200, 292), Face);
    EXPECT_EQ(At(image, 58, 150), WorkSpace);
    // A round mirror leaves the corners of its box to the background.
    EXPECT_EQ(At(image, 60, 10), Face);

    // The same box with square corners: (57, 7) is now on the outline, and (60, 10) changes from
    // Face to WorkSpace.
    Plot.SetLayoutKind(Rect);
    const QImage square = Draw();
    EXPECT_EQ(At(square, 57, 7), Black);
    EXPECT_EQ(At(square, 341, 291), Black);
    EXPECT_EQ(At(square, 342, 292), Face);
    EXPECT_EQ(At(square, 60, 10), WorkSpace);
}

TEST_F(MirrorPicture, AMirrorWithoutAPositiveDiameterIsRefusedBeforePainting) {
    Plot.SetActuatorCount(1);
    Plot.AddCirc(0, 0.0f, 0.0f, 0.001f);
    // NaN needs its own case because it fails every comparison, so a plain test for d <= 0 would
    // let it through. Infinity is positive, but would give a scale of 0.
    for (double d :
         {0.0, -0.01, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Model.Diameter = d;
        // An arbitrary value that no drawing here would compute; finding it unchanged shows that
        // the scale was not recalculated.
        Plot.Scale = 5.0f;
        const QImage image = Draw();
        EXPECT_EQ(Plot.Scale, 5.0f) << d;
        EXPECT_EQ(image, Blank(400, 300, Face)) << d;
    }
    // A plot that never got a mirror model must behave like one with a bad diameter: background
    // only, no shape.
    TActuatorPlot unbound;
    unbound.SetActuatorCount(1);
    unbound.AddCirc(0, 0.0f, 0.0f, 0.001f);
    QImage image = Blank(50, 50);
    PlotPainter(unbound).DrawPlot(image);
    EXPECT_EQ(image, Blank(50, 50, Face));
}

TEST_F(MirrorPicture, HexagonOfAOneMillimetrePad) {
    // s = Near(28.57) = 29: a = 15, h = 13, q = 7.
    Plot.SetActuatorCount(1);
    Plot.AddCirc(0, 0.0f, 0.0f, 0.001f);
    const QImage image = Draw();
    // Corners lie at 200 - 15 and 200 + 15, the flat edges at 150 - 13 and 150 + 13, and the top
    // edge runs from 200 - 7 to 200 + 7. Unlike the mirror outline, the right and bottom ends are
    // included.
    EXPECT_EQ(At(image, 185, 150), Black);
    EXPECT_EQ(At(image, 184, 150), WorkSpace);
    EXPECT_EQ(At(image, 215, 150), Black);
    EXPECT_EQ(At(image, 216, 150), WorkSpace);
    EXPECT_EQ(At(image, 193, 137), Black);
    EXPECT_EQ(At(image, 207, 137), Black);
    EXPECT_EQ(At(image, 191, 137), WorkSpace);
    EXPECT_EQ(At(image, 200, 136), WorkSpace);
    EXPECT_EQ(At(image, 200, 163), Black);
    EXPECT_EQ(At(image, 200, 164), WorkSpace);
    // Taken near the left corner, inside the outline but clear of the labels around the centre.
    EXPECT_EQ(At(image, 189, 152), White); // 0 V in the rainbow map
}

TEST_F(MirrorPicture, HexagonColourFollowsVoltageAndGroup) {
    // The lookup method is const, so the test steers it by changing the public Group between
    // drawings.
    struct Groups final : ActuatorGroupLookup {
        int GroupOfActuator(int) const override { return Group; }
        int Group = 0;
    } groups;
    // The plot keeps referring to this object, as the later changes to groups.Group show, so it
    // must live until the last drawing.
    Plot.SetGroupLookup(&groups);
    Plot.SetActuatorCount(1);
    Plot.AddCirc(0, 0.0f, 0.0f, 0.001f);
    Plot.SetActuatorVoltages(std::vector<int>{50});
    EXPECT_EQ(At(Draw(), 189, 152), (Rgb{0, 255, 128}));
    // From here on the voltage stays at 50 and only the group changes, so a new colour must come
    // from the group.
    Plot.ColourByGroup = true;
    groups.Group = 1;
    EXPECT_EQ(At(Draw(), 189, 152), (Rgb{127, 127, 255}));
    groups.Group = 9; // groups from 8 on share the colour of group 0
    EXPECT_EQ(At(Draw(), 189, 152), (Rgb{191, 191, 191}));
}

// A pad without a driver channel: grey under black hatching, whatever voltage it was given,
// and the frame and the rest of the picture as for any pad.
TEST_F(MirrorPicture, APadWithoutAChannelIsGreyAndHatched) {
    const Rgb grey{160, 160, 160};
    struct Case {
        const char* Kind;
        void (*Place)(TActuatorPlot&);
    } cases[] = {
        {"Circ", [](TActuatorPlot& p) { p.AddCirc(0, 0.0f, 0.0f, 0.003f); }},
        {"Rect", [](TActuatorPlot& p) { p.AddRect(0, 0.0f, 0.0f, 0.003f, 0.003f); }},
    };
    for (const Case& c : cases) {
        Plot.SetActuatorCount(1);
        c.Place(Plot);
        Plot.SetConnected(0, false);
        Plot.SetActuatorVoltages(std::vector<int>{50});
        EXPECT_EQ(Plot.GetActuatorVoltage(0), 0) << c.Kind;
        const QImage image = Draw();
        // The pad's left half, clear of the labels in the middle.
        auto inPad = [](int x, int y) { return x >= 165 && x <= 185 && y >= 140 && y <= 160; };
        EXPECT_GT(CountColour(image, grey, inPad), 100) << c.Kind;
        EXPECT_GT(CountColour(image, Black, inPad), 20) << c.Kind;
        EXPECT_EQ(CountColour(image, Of(Plot.VoltageColour(Plot.GroupColours[0], 0.0f)), inPad), 0) << c.Kind;
        EXPECT_EQ(At(image, 50, 150), Face) << c.Kind;

        Plot.SetConnected(0, true);
        Plot.SetActuatorVoltages(std::vector<int>{0});
        EXPECT_EQ(CountColour(Draw(), grey, inPad), 0) << c.Kind;
    }
}

TEST_F(MirrorPicture, EmptyImagesAreLeftAlone) {
    Plot.SetActuatorCount(1);
    // The shape and the extra channel give the painter something to draw, so an untouched image is
    // due to its empty size and not to an empty plot.
    Plot.AddQuarterRing(0, 1.0f, 1.0f, 0.0f, 0.005f, 0.0f);
    Plot.SetExtraCount(1);
    QImage none;
    PlotPainter(Plot).DrawPlot(none);
    PlotPainter(Plot).DrawLegend(none);
    PlotPainter(Plot).DrawExtras(none);
    EXPECT_TRUE(none.isNull());
}

TEST(QtColour, ConvertsRgbValues) {
    // Three different channel values, so that swapped red and blue would show.
    EXPECT_EQ(ToQColor(RgbColour(10, 20, 30)), QColor(10, 20, 30));
}

TEST(DrawHexagon, SharedHexagonOnAnyPainter) {
    QImage image = Blank(100, 100, White);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        PlotPainter::DrawHexagon(painter, 40, 40, 70, RgbColour(225, 196, 104));
    }
    // a = 35, h = 30, q = 18
    EXPECT_EQ(At(image, 5, 40), Black);
    EXPECT_EQ(At(image, 4, 40), White);
    EXPECT_EQ(At(image, 75, 40), Black);
    EXPECT_EQ(At(image, 40, 10), Black);
    EXPECT_EQ(At(image, 40, 70), Black);
    EXPECT_EQ(At(image, 40, 9), White);
    // The shared function draws no labels, so even the centre pixel shows the plain fill.
    EXPECT_EQ(At(image, 40, 40), (Rgb{225, 196, 104}));
}

// Columns of a horizontal band that hold anything but the fill colour (the label ink).
std::vector<int> InkColumns(const QImage& image, int x1, int x2, int y1, int y2, Rgb fill) {
    // Filled from left to right with each column at most once, so front() and back() are the
    // outermost ink. Both ends of the x and y ranges are searched.
    std::vector<int> columns;
    for (int x = x1; x <= x2; ++x)
        for (int y = y1; y <= y2; ++y)
            if (At(image, x, y) != fill) {
                columns.push_back(x);
                break;
            }
    return columns;
}

TEST_F(MirrorPicture, LowWideRectangleTakesItsLabelsSideBySide) {
    // 4 mm x 0.5 mm: hw = 57, hh = 7, far lower than two lines of text.
    Plot.SetActuatorCount(1);
    Plot.AddRect(0, 0.0f, 0.0f, 0.004f, 0.0005f);
    const QImage image = Draw();
    // 4 mm is Near(114.3) = 114 pixels, half of it 57, so the frame starts at 143. The right edge
    // at 257 is excluded, which makes 256 the last black column.
    EXPECT_EQ(At(image, 143, 150), Black); // frame
    EXPECT_EQ(At(image, 256, 150), Black);
    EXPECT_EQ(At(image, 257, 150), WorkSpace);
    EXPECT_EQ(At(image, 200, 143), Black);
    EXPECT_EQ(At(image, 200, 142), WorkSpace);
    // The searched area stays inside the frame, whose black pixels would otherwise count as ink.
    // White is the fill at 0 V.
    const std::vector<int> ink = InkColumns(image, 150, 250, 144, 155, White);
    ASSERT_FALSE(ink.empty());
    // Voltage to the left of the centre, number to the right, a gap around the centre.
    EXPECT_LT(ink.front(), 198);
    EXPECT_GT(ink.back(), 202);
    // Leaves columns 199 to 201 free of ink, which separates this layout from the stacked one.
    for (int x : ink)
        EXPECT_TRUE(x <= 198 || x >= 202) << "ink in the gap at x = " << x;
}

TEST_F(MirrorPicture, TallRectangleStacksItsLabels) {
    Plot.SetActuatorCount(1);
    // 3 mm is 86 pixels high, enough for two lines of text, where the 14 pixels of the low
    // rectangle were not.
    Plot.AddRect(0, 0.0f, 0.0f, 0.004f, 0.003f);
    const QImage image = Draw();
    // Both labels straddle the centre column: the voltage above it, the number below.
    EXPECT_FALSE(InkColumns(image, 199, 201, 130, 149, White).empty());
    EXPECT_FALSE(InkColumns(image, 199, 201, 150, 165, White).empty());
    // Labels placed side by side would leave ink out here, so the empty area rules that layout
    // out.
    EXPECT_TRUE(InkColumns(image, 215, 250, 130, 165, White).empty());
}

TEST_F(MirrorPicture, RingHasAHoleInTheBackgroundColour) {
    // Inner 2 mm, outer 6 mm: ri = Half(57) = 28, ro = Half(171) = 85.
    Plot.SetActuatorCount(1);
    Plot.AddRing(0, 0.0f, 0.0f, 0.002f, 0.006f);
    Plot.SetActuatorVoltages(std::vector<int>{100});
    const QImage image = Draw();
    const Rgb red{255, 0, 0};
    EXPECT_EQ(At(image, 200, 150), Face);
    // 56 pixels from the centre is the middle of the band between radii 28 and 85. The points to
    // the right and below avoid the labels in the upper part.
    EXPECT_EQ(At(image, 256, 150), red);
    EXPECT_EQ(At(image, 200, 206), red);
    EXPECT_EQ(At(image, 115, 150), Black);
    EXPECT_EQ(At(image, 114, 150), WorkSpace);
    EXPECT_EQ(At(image, 172, 150), Black);
    EXPECT_EQ(At(image, 173, 150), Face);
    // The labels sit in the upper band, right-aligned near the ring's centre line.
    EXPECT_FALSE(InkColumns(image, 180, 216, 80, 100, red).empty());
}

// X and Y give the signs of the actuator's position, Sx and Sy the expected direction from the
// centre in pixels. Image y grows downwards, so {1, 1, 1, 1} means lower right and Sy = -1 means
// the upper half.
struct QuarterCase {
    float X, Y;
    int Sx, Sy;
};

TEST_F(MirrorPicture, QuarterRingFillsTheQuadrantOfItsSignsAndNothingElse) {
    const QuarterCase cases[] = {
        {1, 1, 1, 1},
        {-1, 1, -1, 1},
        {-1, -1, -1, -1},
        {1, -1, 1, -1},
        // Every combination with a zero is drawn upper right.
        {0, 1, 1, -1},
        {1, 0, 1, -1},
        {0, 0, 1, -1},
        {-1, 0, 1, -1},
        {0, -1, 1, -1},
    };
    const Rgb fill{0, 255, 128};
    for (const QuarterCase& c : cases) {
        Plot.SetActuatorCount(1);
        // Inner 2 mm, outer 8 mm, gap 0.4 mm: ri = 28, ro = 114, g = Quarter(11) = 2.
        Plot.AddQuarterRing(0, c.X * 0.001f, c.Y * 0.001f, 0.002f, 0.008f, 0.0004f);
        Plot.SetActuatorVoltages(std::vector<int>{50});
        const QImage image = Draw();
        const std::string where = "X " + std::to_string(c.X) + ", Y " + std::to_string(c.Y);
        // The offsets (67, 24) and (24, 67) both have radius 71, the middle between 28 and 114,
        // and lie on either side of the diagonal, clear of the labels there.
        EXPECT_EQ(At(image, 200 + c.Sx * 67, 150 + c.Sy * 24), fill) << where;
        EXPECT_EQ(At(image, 200 + c.Sx * 24, 150 + c.Sy * 67), fill) << where;
        const int outside = CountColour(image, fill, [&](int x, int y) {
            const int dx = x - 200, dy = y - 150;
            // Strict comparisons put the two axes outside the quadrant, so fill on the centre
            // lines counts as a leak too. The radius limits below allow one pixel of rounding
            // around 28 and 114.
            const bool sameQuadrant = dx * c.Sx > 0 && dy * c.Sy > 0;
            const double r = std::hypot(dx, dy);
            return !sameQuadrant || r > 115 || r < 27;
        });
        EXPECT_EQ(outside, 0) << where;
        // The labels sit about the point m = (ri + ro) x 7 / 20 = 49 along the quadrant's diagonal.
        const bool labelled = CountColour(image, fill, [&](int x, int y) {
                                  // Multiplying by the signs mirrors each quadrant onto the lower
                                  // right one, so the single point (49, 49) serves all cases.
                                  const int dx = (x - 200) * c.Sx - 49, dy = (y - 150) * c.Sy - 49;
                                  return std::abs(dx) <= 8 && std::abs(dy) <= 10;
                              }) < 17 * 21;
        // The window of 17 x 21 = 357 pixels lies wholly inside the ring. Without text all of it
        // would be fill, so a smaller count means label ink is present.
        EXPECT_TRUE(labelled) << where;
    }
}

TEST_F(MirrorPicture, QuarterRingOutlinesCloseForEverySize) {
    struct Size {
        float Inner, Outer, Gap;
    };
    // Includes rings without a hole, rings without a gap, a thin ring of 1 to 2 mm and one
    // reaching almost to the mirror's edge.
    const Size sizes[] = {
        {0.0f, 0.008f, 0.0004f},  {0.0f, 0.003f, 0.0f},        {0.001f, 0.002f, 0.0f},
        {0.002f, 0.009f, 0.001f}, {0.0005f, 0.0095f, 0.0002f}, {0.004f, 0.006f, 0.0003f},
    };
    const Rgb fill{255, 0, 0};
    for (const Size& s : sizes) {
        for (const QuarterCase& q : {QuarterCase{1, 1, 1, 1}, QuarterCase{-1, 1, -1, 1},
                                     QuarterCase{-1, -1, -1, -1}, QuarterCase{1, -1, 1, -1}}) {
            Plot.SetActuatorCount(1);
            // Positions of a whole metre are far off the mirror, yet they work: a quarter ring is
            // drawn about the mirror's centre and takes only its quadrant from the signs.
            Plot.AddQuarterRing(0, q.X, q.Y, s.Inner, s.Outer, s.Gap);
            Plot.SetActuatorVoltages(std::vector<int>{100});
            const QImage image = Draw();
            // Rounds first and halves afterwards, and needs the Scale that Draw has just set. An
            // outer diameter of 9 mm gives Near(257.14) = 257 and a radius of 128.
            const int ro = Near(Plot.Scale * s.Outer) / 2;
            const int ri = Near(Plot.Scale * s.Inner) / 2;
            const int leaked = CountColour(image, fill, [&](int x, int y) {
                const int dx = x - 200, dy = y - 150;
                return !(dx * q.Sx > 0 && dy * q.Sy > 0) || std::hypot(dx, dy) > ro + 1.5;
            });
            // Needed beside the leak count, which would also be 0 if nothing had been filled.
            const int filled = CountColour(image, fill, [](int, int) { return true; });
            // Outline, gap and labels take their share, hence the bound of 60 percent. For the
            // thin ring, radii 14 and 28 give an area of about 462, so more than 277 pixels must
            // be filled.
            const double quarterArea = std::numbers::pi * (ro * ro - ri * ri) / 4.0;
            const std::string where = "inner " + std::to_string(s.Inner) + " outer " +
                                      std::to_string(s.Outer) + " gap " + std::to_string(s.Gap) +
                                      " quadrant " + std::to_string(q.Sx) + "," + std::to_string(q.Sy);
            EXPECT_EQ(leaked, 0) << where;
            EXPECT_GT(filled, 0.6 * quarterArea) << where;
        }
    }
}

// The legend's and the column's texts are checked against the same text drawn by the canvas
// at the place the layout gives it.
QImage Reference(int w, int h, TColor background, TColor ink, int points, const QString& text, int x, int y) {
    // Uses the painter's own canvas and text cache, so glyphs come out the same on any machine and
    // the comparison tests colour and position, not the font.
    QImage image = Blank(w, h);
    PlotTextCache texts;
    PlotCanvas canvas(image, texts);
    canvas.SetBrushColour(background);
    canvas.FillRect(0, 0, w, h);
    canvas.SetFontSize(points);
    canvas.SetFontColour(ink);
    // Set after the background is filled, so that the text is drawn without a box of its own
    // behind it.
    canvas.SetBrushClear(true);
    canvas.TextOut(x, y, text);
    return image;
}

// Measured at run time because the width depends on the installed font; fixed pixel numbers would
// tie the tests to one machine.
int TextWidth(int points, const QString& text) {
    PlotTextCache texts;
    return texts.Prepared(points, text).Width;
}

int TextHeight(int points) {
    PlotTextCache texts;
    return texts.Metrics(points).height();
}

// 431 / 8 gives cells of 53 whole pixels. Groups 1 to 7 take the first seven, group 0 takes the
// last from 371 to 423, and the 7 pixels left over stay white.
TEST(Legend, GroupCellsOf53PixelsOnA431PixelBox) {
    TActuatorPlot plot;
    plot.ColourByGroup = true;
    QImage image = Blank(431, 20);
    PlotPainter(plot).DrawLegend(image);
    for (int g = 1; g <= 7; ++g) {
        // The first and last columns of a cell, in the bottom row, show its colour without
        // touching the centred text.
        EXPECT_EQ(At(image, (g - 1) * 53, 19), Of(plot.GroupColours[static_cast<std::size_t>(g)])) << g;
        EXPECT_EQ(At(image, g * 53 - 1, 19), Of(plot.GroupColours[static_cast<std::size_t>(g)])) << g;
    }
    EXPECT_EQ(At(image, 371, 19), Of(plot.GroupColours[0]));
    EXPECT_EQ(At(image, 423, 19), Of(plot.GroupColours[0]));
    for (int x = 424; x < 431; ++x)
        EXPECT_EQ(At(image, x, 0), White);

    // "Group %d" fits a 53-pixel cell and is centred in it.
    const int th = TextHeight(7);
    for (int g = 1; g <= 7; ++g) {
        const QString text = QStringLiteral("Group %1").arg(g);
        // Checks the test's own assumption: with a wider font the painter could choose a shorter
        // text, and the comparison below would then mislead.
        ASSERT_LE(TextWidth(7, text) / 2, 26.5);
        const TColor colour = plot.GroupColours[static_cast<std::size_t>(g)];
        const QImage expected = Reference(53, 20, colour, TActuatorPlot::ContrastColour(colour), 7, text,
                                          26 - TextWidth(7, text) / 2, 10 - th / 2);
        EXPECT_EQ(image.copy((g - 1) * 53, 0, 53, 20), expected) << g;
    }
    const QImage others = Reference(53, 20, plot.GroupColours[0], clBlack, 7, QStringLiteral("others"),
                                    26 - TextWidth(7, QStringLiteral("others")) / 2, 10 - th / 2);
    EXPECT_EQ(image.copy(371, 0, 53, 20), others);
}

TEST(Legend, GroupTextsGiveWayOnlyWhenWiderThanTheCell) {
    struct Case {
        QString Fits; // the text that must be chosen
    };
    const int th = TextHeight(7);
    for (const QString& fits : {QStringLiteral("Grp 3"), QStringLiteral("3")}) {
        // The cell is made exactly as wide as the text that must be chosen, so longer forms do not
        // fit and an equal width still counts as fitting. "Grp 3" must replace "Group 3", and "3"
        // must replace both.
        const int cell = TextWidth(7, fits);
        TActuatorPlot plot;
        plot.ColourByGroup = true;
        QImage image = Blank(8 * cell, 20);
        PlotPainter(plot).DrawLegend(image);
        const TColor colour = plot.GroupColours[3];
        // Group 3 is the third cell and starts at 2 * cell. The position is cut to whole pixels in
        // the full image before the offset is removed: for a cell of 31, 62.5 becomes 62, so the
        // text starts at 0.
        const QImage expected =
            Reference(cell, 20, colour, TActuatorPlot::ContrastColour(colour), 7, fits,
                      static_cast<int>(2 * cell + cell * 0.5 - cell / 2) - 2 * cell, 10 - th / 2);
        EXPECT_EQ(image.copy(2 * cell, 0, cell, 20), expected) << fits.toStdString();
    }
}

TEST(Legend, RainbowStripRunsOneCellPerVolt) {
    TActuatorPlot plot;
    QImage image = Blank(431, 20);
    PlotPainter(plot).DrawLegend(image);
    // Each rectangle takes the colour of the next volt; the last few pixels stay white.
    EXPECT_EQ(At(image, 1, 19), (Rgb{243, 0, 255}));
    // At 100 V full scale a volt takes 431 / 100 = 4.31 pixels. x = 212 falls in cell 49, counted
    // from 0, and shows the colour of 50 V.
    EXPECT_EQ(At(image, 212, 19), (Rgb{0, 255, 128}));
    EXPECT_EQ(At(image, 423, 19), (Rgb{255, 12, 0}));
    for (int x = 426; x < 431; ++x)
        EXPECT_EQ(At(image, x, 19), White);

    // "0V" at the left, the full scale right-aligned 5 pixels before the box's end:
    // the text rows differ from the bottom row only there.
    const int th = TextHeight(7);
    const int w0 = TextWidth(7, QStringLiteral("0V"));
    const int w100 = TextWidth(7, QStringLiteral(" 100V"));
    // Both flags are needed because the loop only rejects text in wrong places; it would also pass
    // if no text were drawn.
    bool left = false;
    bool right = false;
    for (int x = 0; x < 431; ++x) {
        bool ink = false;
        // A column of the strip has one colour from top to bottom, so a pixel that differs from
        // row 19 must belong to the text.
        for (int y = 0; y < th; ++y)
            ink = ink || At(image, x, y) != At(image, x, 19);
        if (!ink)
            continue;
        const bool inLeft = x >= 5 && x <= 5 + w0; // a glyph may overhang its advance by a pixel
        const bool inRight = x >= 431 - w100 - 5 && x <= 431 - 5;
        EXPECT_TRUE(inLeft || inRight) << "text at x = " << x;
        left = left || inLeft;
        right = right || inRight;
    }
    EXPECT_TRUE(left);
    EXPECT_TRUE(right);
}

TEST(Legend, ZeroFullScaleBecomesOneVolt) {
    TActuatorPlot plot;
    plot.FullScale = 0.0f;
    QImage image = Blank(100, 10);
    PlotPainter(plot).DrawLegend(image);
    // The painter writes the replacement back into the plot, so drawing a rainbow legend can
    // change the plot it is given.
    EXPECT_EQ(plot.FullScale, 1.0f);
    plot.FullScale = 0.0f;
    plot.ColourByGroup = true;
    PlotPainter(plot).DrawLegend(image);
    EXPECT_EQ(plot.FullScale, 0.0f); // only the rainbow strip needs it
}

TEST(ExtraColumn, OneOutlinedBoxPerExtraChannelWithVoltageAndName) {
    TActuatorPlot plot;
    plot.SetActuatorCount(5);
    QImage untouched = Blank(42, 200);
    // Five ordinary actuators but no extra channels: the column must not even clear its
    // background.
    PlotPainter(plot).DrawExtras(untouched);
    EXPECT_EQ(untouched, Blank(42, 200));

    plot.SetExtraCount(3);
    plot.SetExtraVoltages(std::vector<int>{0, 50, 100});
    QImage image = Blank(42, 200);
    PlotPainter(plot).DrawExtras(image);
    // cell = 31, gap = 5: boxes at 0, 36 and 72; the gaps keep what was there.
    const Rgb colours[] = {White, {0, 255, 128}, {255, 0, 0}};
    const int th = TextHeight(7);
    for (int j = 0; j < 3; ++j) {
        const int top = j * 36;
        // The top left and bottom right corners fix the box: 42 wide and 31 high, both ends
        // included, with the next one starting 31 + 5 = 36 lower.
        EXPECT_EQ(At(image, 0, top), Black) << j;
        EXPECT_EQ(At(image, 41, top + 30), Black) << j;
        EXPECT_EQ(At(image, 1, top + 1), colours[j]) << j;
        EXPECT_EQ(At(image, 5, top + 31), Marker) << j;
        EXPECT_EQ(At(image, 5, top + 35), Marker) << j;

        const int volts = j * 50;
        // Extra channels belong to no group lookup here: the colour of group 0 goes in, with the
        // voltage as a fraction of the 100 V full scale, so 50 V gives 0.5.
        const TColor colour = plot.VoltageColour(plot.GroupColours[0], volts / 100.0f);
        const QString voltage = QString::number(volts) + "V";
        // The first channel has a name of its own; the following ones are numbered from 1, so j =
        // 2 is "M2".
        const QString name = j == 0 ? QStringLiteral("Surface") : QStringLiteral("M%1").arg(j);
        QImage expected = Blank(42, 31);
        PlotTextCache texts;
        {
            // The inner scope ends the drawing before the image is compared.
            PlotCanvas canvas(expected, texts);
            canvas.SetBrushColour(colour);
            canvas.Rectangle(0, 0, 42, 31);
            canvas.SetFontSize(7);
            canvas.SetFontColour(TActuatorPlot::ContrastColour(colour));
            canvas.SetBrushClear(true);
            // The two lines meet at y = 15, half of the 31 pixels: the voltage ends there and the
            // name begins there. Both are centred on x = 21.
            canvas.TextOut(21 - TextWidth(7, voltage) / 2, 15 - th, voltage);
            canvas.TextOut(21 - TextWidth(7, name) / 2, 15, name);
        }
        EXPECT_EQ(image.copy(0, top, 42, 31), expected) << j;
    }
    // The third box ends at 72 + 30 = 102, so nothing below it may be painted.
    EXPECT_EQ(At(image, 5, 120), Marker);
}

} // namespace
