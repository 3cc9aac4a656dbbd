// Where the window goes: its stored place and size where they fit the screen, moved and shrunk
// onto it where they do not. The real window runs on a 1920x1200 screen scaled 2x (960x600 in
// the window's units, where the stored 938x640 at 192,114 reaches past the right and bottom).
#include "platform/window/placement.h"
#include "tests/support/messages.h"
#include "ui/Unit1.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(FitOnScreen, KeepsTheStoredPlaceWhereItFitsElseMovesAndShrinksOntoTheScreen) {
    const QSize minimum(300, 200);
    struct Case {
        const char* name;
        QRect stored, available, placed;
    };
    const Case cases[] = {
        {"fits", {192, 114, 938, 640}, {0, 0, 1920, 1200}, {192, 114, 938, 640}},
        {"fits exactly", {0, 0, 960, 600}, {0, 0, 960, 600}, {0, 0, 960, 600}},
        {"past the right edge", {192, 114, 938, 400}, {0, 0, 960, 600}, {22, 114, 938, 400}},
        {"past the bottom edge, below a top panel", {10, 300, 400, 400}, {0, 32, 960, 568}, {10, 200, 400, 400}},
        {"larger than the screen", {192, 114, 938, 640}, {0, 0, 800, 500}, {0, 0, 800, 500}},
        {"left of and above a second screen", {100, 50, 400, 300}, {1920, 100, 1280, 1024}, {1920, 100, 400, 300}},
        {"screen smaller than the minimum: the top left corner stays",
         {192, 114, 938, 640},
         {0, 0, 250, 150},
         {0, 0, 300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = FitOnScreen(c.stored, minimum, c.available);
        EXPECT_EQ(placed, c.placed);
        if (c.available.width() >= minimum.width()) {
            EXPECT_TRUE(c.available.contains(placed));
        }
    }
}

TEST(WindowPlacement, OnAScreenScaled2xEveryControlIsOnTheScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->devicePixelRatio(), 2.0);
    const QRect available = screen->availableGeometry();
    ASSERT_EQ(available, QRect(0, 0, 960, 600));

    TForm1 form(nullptr);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Window()));
    const QWidget* window = form.Window();
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " " << window->frameGeometry().width()
        << "x" << window->frameGeometry().height();
    // As wide as stored (it fits), as high as the screen lets it be.
    EXPECT_EQ(window->width(), 938);
    EXPECT_EQ(window->frameGeometry().bottom(), available.bottom());
    for (const auto& c : form.Components())
        if (auto* control = dynamic_cast<TControl*>(c.get())) {
            SCOPED_TRACE(control->Name());
            const QRect onScreen(control->Widget()->mapToGlobal(QPoint(0, 0)), control->Widget()->size());
            EXPECT_TRUE(available.contains(onScreen));
            EXPECT_TRUE(window->rect().contains(control->Widget()->geometry()));
        }
}

// The part of `widget` the user sees: its rectangle on the screen, cut by the widgets it lies
// in (the scrolled inside of the window) and by the screen's free area.
QRect SeenPart(const QWidget* widget, const QRect& available) {
    QRect seen(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        seen &= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    return seen & available;
}

// CTest runs this test on a table of screens: 1366x768 scaled 1.5x (911x512 in the window's
// units), 1280x800 scaled 2x (640x400), 800x600 and 1024x768. Wherever the window goes, its
// fields, buttons and labels are whole on the screen; the picture area, where the screen is
// too narrow for it beside them, is whole once the window's inside is scrolled to it. At 1x on
// a screen of 1024x768 or more the window keeps its stored size.
TEST(WindowPlacement, EveryControlIsOnTheScreenOrScrolledTo) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    SCOPED_TRACE(testing::Message() << available.width() << "x" << available.height() << " at "
                                    << screen->devicePixelRatio());
    TForm1 form(nullptr);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Window()));
    const QWidget* window = form.Window();
    EXPECT_TRUE(available.contains(window->frameGeometry()));
    for (const auto& c : form.Components()) {
        auto* control = dynamic_cast<TControl*>(c.get());
        if (!control || control == form.Image1) continue;
        SCOPED_TRACE(control->Name());
        EXPECT_EQ(SeenPart(control->Widget(), available).size(), control->Widget()->size());
    }
    auto* scroll = window->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(form.Image1->Widget(), 0, 0);
    EXPECT_EQ(SeenPart(form.Image1->Widget(), available).size(), QSize(321, 241));
    if (screen->devicePixelRatio() == 1 && available.width() >= 1024 && available.height() >= 768) {
        EXPECT_EQ(window->size(), QSize(938, 640));
    }
}

}  // namespace
