/*
 * Fixture for tests of the camera window. SetUp shows a fresh form with 2000 ms connect and 700 ms
 * read time-outs. The settings are typed into its four fields, and Connect clicks the button,
 * repaints the picture and returns the messages shown meanwhile.
 */
#include "tests/support/camera_window.h"

#include "tests/support/messages.h"

#include <QLineEdit>
#include <QTest>

#include <algorithm>

void CameraWindowTest::SetUp() {
    ShowWindow(2000, 700);
}

void CameraWindowTest::ShowWindow(int connectMs, int readMs) {
    form = std::make_unique<TForm1>(nullptr);
    form->IdHTTP1->ConnectTimeout = connectMs;
    form->IdHTTP1->ReadTimeout = readMs;
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Window()));
    // Discards messages from showing the window, so each test's TakeMessages sees only its own.
    TakeMessages();
}

void CameraWindowTest::Type(TEdit* field, const std::string& text) {
    field->LineEdit()->clear();
    // Letters beyond ASCII come from an input method as one insertion; QTest has keys for ASCII
    // only.
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x80; }))
        field->LineEdit()->insert(QString::fromStdString(text));
    else QTest::keyClicks(field->LineEdit(), QString::fromStdString(text));
}

void CameraWindowTest::TypeSettings(const std::string& address, int port, const std::string& user,
                                    const std::string& password) {
    Type(form->Edit1, address);
    // A port of 0 leaves the field empty.
    Type(form->Edit2, port ? std::to_string(port) : "");
    Type(form->Edit3, user);
    Type(form->Edit4, password);
}

std::vector<std::string> CameraWindowTest::Connect() {
    QTest::mouseClick(form->Button1->Widget(), Qt::LeftButton);
    // The repaint makes the picture decode now, so its errors are among the messages taken.
    form->Image1->Widget()->repaint();
    return TakeMessages();
}
