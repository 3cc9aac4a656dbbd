// The main window as the stored layout describes it, on a screen where it fits as stored.
#include "tests/support/messages.h"
#include "ui/Unit1.h"

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One control as the stored layout places it, in pixels; largeFont marks controls expected in the
// 21-pixel Kai face instead of the window's 11-pixel font.
struct Geometry {
    const char* name;
    int left, top, width, height;
    const char* caption;  // nullptr: no caption
    bool largeFont;
};

// Eleven controls; the form itself reports twelve components.
const Geometry kComponents[] = {
    {"Label1", 720, 88, 66, 21, "IP位址", true},   {"Label2", 720, 144, 44, 21, "Post", true},
    {"Label3", 720, 200, 77, 21, "User ID", true}, {"Label4", 720, 256, 88, 21, "Password", true},
    {"Image1", 48, 40, 321, 241, nullptr, false},  {"Button1", 720, 48, 65, 33, "連線", false},
    {"Button2", 792, 48, 57, 33, "斷線", false},   {"Edit1", 720, 112, 201, 29, nullptr, true},
    {"Edit2", 720, 168, 201, 29, nullptr, true},   {"Edit3", 720, 224, 201, 29, nullptr, true},
    {"Edit4", 720, 280, 201, 29, nullptr, true},
};

class MainWindowTest : public ::testing::Test {
protected:
    // Each test builds and shows a new form and waits until it is exposed, so geometry, focus and
    // font checks see a mapped window; a failed wait ends the test before its body runs.
    void SetUp() override {
        form = std::make_unique<TForm1>(nullptr);
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Window()));
    }
    std::unique_ptr<TForm1> form;
};

TEST_F(MainWindowTest, WindowHasItsStoredPlaceSizeCaptionAndFont) {
    // A precondition, not a check of the window: the screen must offer 1920 x 1200 from the origin
    // so that 938 x 640 at 192, 114 fits as stored.
    ASSERT_TRUE(form->Window()->screen()->availableGeometry().contains(QRect(0, 0, 1920, 1200)));
    EXPECT_EQ(form->Window()->pos(), QPoint(192, 114));
    EXPECT_EQ(form->Window()->size(), QSize(938, 640));
    EXPECT_EQ(form->Caption(), "Form1");
    EXPECT_EQ(form->Window()->font().pixelSize(), 11);
    EXPECT_EQ(form->Components().size(), 12u);
}

TEST_F(MainWindowTest, ComponentsSitWhereTheLayoutPutsThem) {
    for (const Geometry& g : kComponents) {
        SCOPED_TRACE(g.name);
        // A null result means the name is missing or belongs to a component that is not a control.
        auto* control = dynamic_cast<TControl*>(form->FindComponent(g.name));
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->Widget()->isVisible());
        if (auto* label = dynamic_cast<TLabel*>(control)) {
            // Labels keep their left and bottom edges; their size is their text's in the face
            // found here, a taller face growing upwards, away from the field below.
            EXPECT_EQ(label->Caption(), g.caption);
            EXPECT_EQ(control->Widget()->x(), g.left);
            // Only the bottom edge is fixed: Label1's must sit at 88 + 21 = 109, just above
            // Edit1's top at 112.
            EXPECT_EQ(control->Widget()->y() + control->Widget()->height(), g.top + g.height);
            EXPECT_EQ(control->Widget()->size(), control->Widget()->sizeHint());
            continue;
        }
        // Buttons, fields and the picture area must match the stored rectangle exactly.
        EXPECT_EQ(control->Widget()->geometry(), QRect(g.left, g.top, g.width, g.height));
        if (auto* button = dynamic_cast<TButton*>(control)) {
            EXPECT_EQ(button->Caption(), g.caption);
        } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
            EXPECT_EQ(edit->Text(), "");
        }
    }
}

// Each caption whole in its label, in whatever face stands in for the Kai face: the label's
// box holds the text's extent, and nothing but its own field overlaps it.
TEST_F(MainWindowTest, LabelsHoldTheirWholeCaption) {
    for (TLabel* label : {form->Label1, form->Label2, form->Label3, form->Label4}) {
        SCOPED_TRACE(label->Name());
        const QWidget* widget = label->Widget();
        const QFontMetrics metrics(widget->font());
        const QString caption = QString::fromStdString(label->Caption());
        // Both measures are checked because glyphs can reach beyond their advance, which
        // boundingRect includes and horizontalAdvance does not.
        EXPECT_GE(widget->width(), metrics.horizontalAdvance(caption));
        EXPECT_GE(widget->width(), metrics.boundingRect(caption).width());
        EXPECT_GE(widget->height(), metrics.height());
        for (QWidget* other : form->Client()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // A label's own field is the one widget allowed to overlap it.
            if (other == widget || other == label->FocusControl()->Widget()) continue;
            EXPECT_FALSE(other->geometry().intersects(widget->geometry()));
        }
    }
}

// What a screen reader finds: every field named by its label, which it is labelled by, the
// picture area named, Connect the default button.
TEST_F(MainWindowTest, ScreenReadersFindEveryControlByName) {
    const std::pair<TLabel*, TEdit*> fields[] = {{form->Label1, form->Edit1},
                                                 {form->Label2, form->Edit2},
                                                 {form->Label3, form->Edit3},
                                                 {form->Label4, form->Edit4}};
    for (const auto& [label, edit] : fields) {
        SCOPED_TRACE(label->Caption());
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(edit->Widget());
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->role(), QAccessible::EditableText);
        EXPECT_EQ(field->text(QAccessible::Name).toStdString(), label->Caption());
        const auto labelledBy = field->relations(QAccessible::Label);
        // Exactly one labelled-by relation, pointing at the label's widget.
        ASSERT_EQ(labelledBy.size(), 1);
        EXPECT_EQ(labelledBy[0].first->object(), label->Widget());
        EXPECT_EQ(label->FocusControl(), edit);
        // The QLabel buddy is what links label and field for focus and accessibility.
        EXPECT_EQ(static_cast<QLabel*>(label->Widget())->buddy(), edit->Widget());
    }
    QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(form->Image1->Widget());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->text(QAccessible::Name), "Picture");
    QAccessibleInterface* connect = QAccessible::queryAccessibleInterface(form->Button1->Widget());
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->text(QAccessible::Name), QString::fromUtf8("連線"));
    // Button1 must be the default button both to Qt's accessibility layer and to the form; Button2
    // must not be.
    EXPECT_TRUE(connect->state().defaultButton);
    EXPECT_EQ(form->DefaultButton(), form->Button1);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(form->Button2->Widget())->state().defaultButton);
}

// However small the user makes the window, every control stays inside it.
TEST_F(MainWindowTest, TheWindowIsNeverSmallerThanItsControls) {
    // After this resize request the window must still be wider than 100, because its minimum size
    // keeps every control inside the client area.
    form->Window()->resize(100, 100);
    const QRect client = form->Window()->rect();
    EXPECT_GT(client.width(), 100);
    for (const auto& c : form->Components())
        if (auto* control = dynamic_cast<TControl*>(c.get())) {
            SCOPED_TRACE(control->Name());
            EXPECT_TRUE(client.contains(control->Widget()->geometry()));
        }
    // The minimum must not exceed the stored size, or the window could not open at 938 x 640.
    EXPECT_LE(form->Window()->minimumWidth(), 938);
    EXPECT_LE(form->Window()->minimumHeight(), 640);
}

TEST_F(MainWindowTest, LabelsAndFieldsUseTheLargeKaiFaceButtonsTheWindowFont) {
    for (const Geometry& g : kComponents) {
        // Image1 has no text, so its font is not checked.
        if (std::string(g.name) == "Image1") continue;
        SCOPED_TRACE(g.name);
        QWidget* widget = static_cast<TControl*>(form->FindComponent(g.name))->Widget();
        const QFontInfo info(widget->font());
        if (g.largeFont) {
            EXPECT_EQ(info.pixelSize(), 21);
            // QFontInfo reports the face actually resolved, so this fails when the Kai face is not
            // installed and another family stands in.
            EXPECT_TRUE(info.family().startsWith("AR PL UKai")) << info.family().toStdString();
        } else {
            EXPECT_EQ(info.pixelSize(), 11);
            EXPECT_FALSE(info.family().startsWith("AR PL")) << info.family().toStdString();
        }
    }
}

TEST_F(MainWindowTest, TabMovesThroughButtonsThenFieldsInOrder) {
    const std::vector<QWidget*> expected = {form->Button1->Widget(), form->Button2->Widget(), form->Edit1->Widget(),
                                            form->Edit2->Widget(),   form->Edit3->Widget(),   form->Edit4->Widget()};
    form->Window()->activateWindow();
    expected[0]->setFocus();
    // Six tabs over six widgets: i % size makes the last tab expect Button1 again, checking that
    // focus wraps from Edit4.
    for (std::size_t i = 1; i <= expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[i % expected.size()]) << "after tab " << i;
    }
}

TEST_F(MainWindowTest, TypedTextIsReadBackAndThePasswordIsShownInClear) {
    QTest::keyClicks(form->Edit4->LineEdit(), "secret pw");
    // insert() puts the CJK text at the cursor, after the typed ASCII.
    form->Edit4->LineEdit()->insert(QString::fromUtf8(" 密碼"));
    EXPECT_EQ(form->Edit4->Text(), "secret pw 密碼");
    // The password field keeps Normal echo, so its text is displayed unmasked.
    EXPECT_EQ(form->Edit4->LineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(form->Edit4->LineEdit()->displayText(), QString::fromUtf8("secret pw 密碼"));
}

TEST_F(MainWindowTest, PictureAreaStartsBlankWithoutStretch) {
    // No graphic is assigned until a picture arrives.
    EXPECT_EQ(form->Image1->Picture()->Graphic(), nullptr);
    EXPECT_FALSE(form->Image1->Stretch());
}

TEST_F(MainWindowTest, HttpClientCarriesTheRequestProfile) {
    const TIdHTTP& http = *form->IdHTTP1;
    // maException: an over-long line raises rather than being split or cut.
    EXPECT_EQ(http.MaxLineAction, TIdMaxLineAction::maException);
    EXPECT_TRUE(http.AllowCookies);
    // The proxy and request-body settings change nothing (no proxy, a GET has no body): the
    // client drops them, and hostile_input_test checks that no header of theirs goes out.
    EXPECT_EQ(http.Request->Accept, "text/html, */*");
    EXPECT_FALSE(http.Request->BasicAuthentication);
    EXPECT_EQ(http.Request->UserAgent, "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_TRUE(http.ForceEncodeParams);
}

}  // namespace
