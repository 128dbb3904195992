// Tests of the Loop window's views: each paints the plain data it is given.
#include "ui/loop/LoopHistoryPlot.h"
#include "ui/loop/SensorImageView.h"
#include "ui/loop/SingularValuePlot.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

namespace {

QImage Render(QWidget& view, QSize size) {
    view.resize(size);
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether a pixel within radius of point is within tolerance of colour in every channel.
bool ColourNear(const QImage& image, QPointF point, const QColor& colour, int radius = 1,
                int tolerance = 40) {
    const QPoint centre = point.toPoint();
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = centre + QPoint(dx, dy);
            if (!image.rect().contains(p))
                continue;
            const QColor c = image.pixelColor(p);
            if (std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                return true;
        }
    return false;
}

bool Grey(const QColor& c) {
    return std::abs(c.red() - c.green()) < 8 && std::abs(c.green() - c.blue()) < 8 && c.red() > 50 &&
           c.red() < 200;
}

// A black 64 x 64 frame in four 32 x 32 sub-apertures; the second has too little light.
SensorImage FourBoxes() {
    SensorImage image;
    image.Frame.Width = image.Frame.Height = 64;
    image.Frame.Pixels.assign(64 * 64, 0);
    image.Frame.Number = 7;
    image.Frame.Pixels[8 * 64 + 8] = 255; // one bright pixel in the first box
    for (int i = 0; i < 4; ++i) {
        SensorImageBox box;
        box.X = 32.0 * (i % 2);
        box.Y = 32.0 * (i / 2);
        box.Width = box.Height = 32.0;
        box.ReferenceX = box.MeasuredX = box.X + 16.0;
        box.ReferenceY = box.MeasuredY = box.Y + 16.0;
        box.Lit = i != 1;
        image.Boxes.push_back(box);
    }
    image.Boxes[0].MeasuredX += 1.0; // one pixel right: a 10-pixel arrow at 10 times
    image.ArrowFactor = 10.0;
    return image;
}

TEST(SensorImageViewTest, PaintsFrameBoxesAndArrows) {
    SensorImageView view;
    view.Show(FourBoxes());
    const QSize size(300, 318);
    const QImage image = Render(view, size);
    const QTransform toView = SensorImageView::FrameToView(size, 64, 64);

    // The frame is scaled to fit: its bright pixel lands where the transform puts it.
    EXPECT_TRUE(ColourNear(image, toView.map(QPointF(8.5, 8.5)), Qt::white, 0, 10));
    // The sub-aperture without light is washed grey; a lit one shows the frame (black) inside.
    EXPECT_TRUE(Grey(image.pixelColor(toView.map(QPointF(40.0, 8.0)).toPoint())));
    EXPECT_TRUE(ColourNear(image, toView.map(QPointF(8.0, 24.0)), Qt::black, 0, 10));
    EXPECT_TRUE(ColourNear(image, toView.map(QPointF(40.0, 40.0)), Qt::black, 0, 10));
    // The arrow runs from the reference centroid ten times the shift to the right, not further.
    // (antialiased: the line's edge falls inside a pixel, which takes part of the colour)
    const QColor arrow(255, 200, 0);
    EXPECT_TRUE(ColourNear(image, toView.map(QPointF(20.0, 16.0)), arrow, 1, 70));
    EXPECT_TRUE(ColourNear(image, toView.map(QPointF(24.0, 16.0)), arrow, 1, 70));
    EXPECT_FALSE(ColourNear(image, toView.map(QPointF(29.0, 16.0)), arrow, 2, 70));
    // No arrow in a box whose centroid did not move, nor in the unlit one.
    EXPECT_FALSE(ColourNear(image, toView.map(QPointF(52.0, 48.0)), arrow, 2, 70));
    EXPECT_EQ(view.Caption(), QString::fromUtf8("64 x 64, frame 7; 3 of 4 lit; arrows 10\u00d7"));
}

TEST(SensorImageViewTest, ArrowFactorDrawsTheLongestShiftAtMostABoxAcross) {
    const struct {
        double ShiftX, ShiftY; // of the first box (32 pixels), in pixels
        bool Lit;
        double Factor;
    } cases[] = {
        {1.0, 0.0, true, 20.0},     {0.0, -3.0, true, 10.0},  {3.0, 4.0, true, 5.0},
        {0.02, 0.0, true, 1000.0},  {0.0, 0.0, true, 1000.0}, {0.1, 0.0, true, 200.0},
        {40.0, 0.0, true, 1.0},     // beyond its box: drawn as it is
        {30.0, 0.0, false, 1000.0}, // an unlit box's centroid is not drawn, and does not count
    };
    for (const auto& c : cases) {
        SensorImage image = FourBoxes();
        image.Boxes[0].MeasuredX = image.Boxes[0].ReferenceX + c.ShiftX;
        image.Boxes[0].MeasuredY = image.Boxes[0].ReferenceY + c.ShiftY;
        image.Boxes[0].Lit = c.Lit;
        EXPECT_EQ(SensorImageView::ArrowFactorFor(image.Boxes), c.Factor) << c.ShiftX << " " << c.ShiftY;
    }
}

TEST(SensorImageViewTest, MarksThePeakOfAFocalSpot) {
    SensorImage image;
    image.Frame.Width = 80;
    image.Frame.Height = 40;
    image.Frame.Pixels.assign(80 * 40, 10);
    image.Frame.Pixels[20 * 80 + 60] = 250;
    image.FocalSpot = true;
    image.Boxes = FourBoxes().Boxes; // ignored for a focal spot
    SensorImageView view;
    view.Show(image);
    const QSize size(400, 218);
    const QImage picture = Render(view, size);
    const QPointF peak = SensorImageView::FrameToView(size, 80, 40).map(QPointF(60.5, 20.5));
    const QColor red(255, 60, 60);
    EXPECT_TRUE(ColourNear(picture, peak + QPointF(7.0, 0.0), red));
    EXPECT_TRUE(ColourNear(picture, peak + QPointF(0.0, -7.0), red));
    EXPECT_FALSE(ColourNear(picture, peak + QPointF(-60.0, 0.0), red, 2));
    EXPECT_FALSE(ColourNear(picture, peak + QPointF(-60.0, 0.0), QColor(60, 220, 60), 30));
    EXPECT_TRUE(view.Caption().endsWith("focal spot, peak marked"));
}

TEST(SensorImageViewTest, AnIncompleteFrameIsNoImage) {
    SensorImage image = FourBoxes();
    image.Frame.Pixels.resize(100);
    SensorImageView view;
    view.Show(image);
    const QImage picture = Render(view, QSize(200, 218));
    EXPECT_EQ(view.Caption(), "No camera image");
    EXPECT_TRUE(ColourNear(picture, QPointF(100, 120), Qt::black, 0, 0));
}

TEST(LoopHistoryPlotTest, ResidualAxisEndsAtARoundNumber) {
    const double nan = std::nan("");
    const struct {
        std::vector<double> Residuals;
        double Top;
    } cases[] = {
        {{0.43, 0.1}, 0.5}, {{0.5}, 0.5}, {{1.2, 0.3}, 2.0}, {{0.07}, 0.1},
        {{}, 1.0},          {{nan}, 1.0}, {{3.1, nan}, 5.0},
    };
    for (const auto& c : cases) {
        std::vector<LoopHistoryPoint> points;
        for (const double r : c.Residuals)
            points.push_back({static_cast<long long>(points.size()), r, 0.5});
        EXPECT_DOUBLE_EQ(LoopHistoryPlot::ResidualTop(points), c.Top) << c.Residuals.size();
    }
}

TEST(LoopHistoryPlotTest, DrawsBothCurvesAndBreaksAtMissingValues) {
    std::vector<LoopHistoryPoint> points;
    for (int i = 0; i <= 10; ++i)
        points.push_back({100 + i, 0.5 - 0.04 * i, i == 5 || i == 6 ? std::nan("") : 0.05 + 0.08 * i});
    LoopHistoryPlot plot;
    plot.Show(points);
    const QSize size(420, 300);
    const QImage image = Render(plot, size);
    const QRect residual = LoopHistoryPlot::ResidualArea(size);
    const QRect strehl = LoopHistoryPlot::StrehlArea(size);
    ASSERT_LT(residual.bottom(), strehl.top());
    const auto at = [](const QRect& area, double fraction, double value) {
        return QPointF(area.left() + area.width() * fraction, area.bottom() - area.height() * value);
    };
    // Residual: 0.3 um at iteration 105 on an axis to 0.5 um.
    EXPECT_TRUE(ColourNear(image, at(residual, 0.5, 0.6), LoopHistoryPlot::ResidualColour));
    EXPECT_FALSE(ColourNear(image, at(residual, 0.5, 0.3), LoopHistoryPlot::ResidualColour, 2));
    // Strehl: 0.37 at iteration 104, 0.85 at 110; no line across the missing 105 and 106.
    EXPECT_TRUE(ColourNear(image, at(strehl, 0.4, 0.37), LoopHistoryPlot::StrehlColour));
    EXPECT_TRUE(ColourNear(image, at(strehl, 0.95, 0.81), LoopHistoryPlot::StrehlColour));
    EXPECT_FALSE(ColourNear(image, at(strehl, 0.55, 0.49), LoopHistoryPlot::StrehlColour, 3));
}

TEST(SingularValuePlotTest, BarsOnALogScaleWithTheKeptInColour) {
    SingularValuePlot plot;
    plot.Show({10.0, 1.0, 0.1, 0.01}, 2);
    EXPECT_EQ(SingularValuePlot::Decades(plot.Values()), std::make_pair(-2, 1));
    const QSize size(300, 160);
    const QImage image = Render(plot, size);
    const QRect area = SingularValuePlot::BarArea(size);
    const auto at = [&](int bar, double decadesUp) {
        return QPointF(area.left() + area.width() * (bar + 0.5) / 4.0,
                       area.bottom() - area.height() * decadesUp / 3.0);
    };
    // Bar 1 (1.0) reaches two decades up, not three; bar 3 (0.01) is grey and ends at the bottom.
    EXPECT_TRUE(ColourNear(image, at(0, 2.8), SingularValuePlot::KeptColour, 0, 10));
    EXPECT_TRUE(ColourNear(image, at(1, 1.8), SingularValuePlot::KeptColour, 0, 10));
    EXPECT_FALSE(ColourNear(image, at(1, 2.2), SingularValuePlot::KeptColour, 0, 10));
    EXPECT_TRUE(ColourNear(image, at(2, 0.8), SingularValuePlot::DroppedColour, 0, 10));
    EXPECT_FALSE(ColourNear(image, at(3, 0.2), SingularValuePlot::DroppedColour, 0, 10));

    const struct {
        std::vector<double> Values;
        int Asked, Kept;
        std::pair<int, int> Decades;
    } cases[] = {
        {{5.0, 0.5}, 9, 2, {-1, 1}},
        {{5.0, 0.0, -1.0}, -1, 0, {0, 1}},
        {{}, 3, 0, {0, 1}},
        {{1.0}, 1, 1, {0, 1}},
    };
    for (const auto& c : cases) {
        plot.Show(c.Values, c.Asked);
        EXPECT_EQ(plot.Kept(), c.Kept) << c.Values.size();
        EXPECT_EQ(SingularValuePlot::Decades(c.Values), c.Decades) << c.Values.size();
    }
}

} // namespace
