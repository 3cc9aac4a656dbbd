// The picture's menu in the main window: saving the camera's bytes as they came, copying,
// dragging out and the full-size window, on a picture fetched by the real Connect command
// from a scripted camera on loopback.
#include "picture/jpeg_image.h"
#include "picture/picture_menu.h"
#include "tests/support/camera_window.h"
#include "tests/support/jpeg_maker.h"
#include "tests/support/jpeg_reference.h"
#include "tests/support/messages.h"
#include "tests/support/script_server.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <functional>

namespace {

// Mounts made for a test (a full disk, a read-only folder) stay inside the test's own mount
// namespace, made before any thread starts, which changing the namespace needs.
const bool ownMounts = [] {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

QByteArray AsBytes(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PictureMenuTest : public CameraWindowTest {
protected:
    std::vector<std::string> Show(const Bytes& body) {
        ScriptServer camera({JpegReply(body)});
        TypeSettings("127.0.0.1", camera.Port());
        return Connect();
    }
    PictureMenu* Menu() { return form->PictureActions(); }
    TJPEGImage* Shown() { return dynamic_cast<TJPEGImage*>(form->Image1->Picture()->Graphic()); }

    // Runs `open`, which opens a modal widget (a menu, a dialog), and hands that widget to
    // `use` once it is up; `use` closes it.
    template <class Widget>
    void WhileOpen(const std::function<void()>& open, const std::function<void(Widget*)>& use) {
        bool used = false;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* up = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                            : QApplication::activeModalWidget();
            if (auto* widget = qobject_cast<Widget*>(up); widget && !used) {
                used = true;
                timer.stop();
                use(widget);
            }
        });
        timer.start();
        open();
        EXPECT_TRUE(used);
    }

    struct MenuSeen {
        QStringList captions;
        std::vector<bool> enabled;
    };
    // Opens the menu with `open` and reads its items.
    MenuSeen SeeMenu(const std::function<void()>& open) {
        MenuSeen seen;
        WhileOpen<QMenu>(open, [&](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                seen.captions << action->text();
                seen.enabled.push_back(action->isEnabled());
            }
            menu->close();
        });
        return seen;
    }

    // Save picture as…, through its dialog: checks what it proposes and saves to `path`.
    void SaveAs(const QString& path) {
        WhileOpen<QDialog>(
            [&] { Menu()->SavePictureAs(); },
            [&](QDialog* dialog) {
                ASSERT_EQ(dialog->objectName(), "saveDialog");
                auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(name, nullptr);
                const QString proposed = name->text();
                EXPECT_TRUE(
                    QRegularExpression("/camview-127\\.0\\.0\\.1-\\d{8}-\\d{6}\\.jpg$").match(proposed).hasMatch())
                    << proposed.toStdString();
                name->setText(path);
                QMetaObject::invokeMethod(dialog, "accept");
            });
    }

    // Right-click, the menu key and Shift+F10, and what each opens.
    std::vector<MenuSeen> EveryWayToTheMenu() {
        QWidget* area = form->Image1->Widget();
        return {SeeMenu([&] {
                    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                            area->mapToGlobal(QPoint(10, 10)));
                    QApplication::sendEvent(area, &event);
                }),
                SeeMenu([&] { QTest::keyClick(form->Edit1->LineEdit(), Qt::Key_Menu); }),
                SeeMenu([&] { QTest::keyClick(form->Edit2->LineEdit(), Qt::Key_F10, Qt::ShiftModifier); })};
    }
};

TEST_F(PictureMenuTest, TheMenuOffersItsItemsOnlyForAPictureThatDecodedWhole) {
    const QStringList captions{"Save picture as…", "Copy picture", "Full size"};
    const Bytes good = MakeJpeg({.width = 320, .height = 240});
    // A second frame header after the picture's data: an error once the rows are decoded.
    Bytes bad(good.begin(), good.end() - 2);
    const Bytes frame = CutAfter(good, 0xC0);
    bad.insert(bad.end(), frame.begin() + std::ptrdiff_t(FindSegment(good, 0xC0)), frame.end());
    struct Case {
        const char* name;
        std::function<void()> show;
        bool enabled;
    } const cases[] = {
        {"blank", [] {}, false},
        {"a picture", [&] { EXPECT_EQ(Show(good), std::vector<std::string>{}); }, true},
        {"a picture that failed to decode", [&] { EXPECT_EQ(Show(bad).size(), 1u); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        for (const MenuSeen& seen : EveryWayToTheMenu()) {
            EXPECT_EQ(seen.captions, captions);
            EXPECT_EQ(seen.enabled, std::vector<bool>(3, c.enabled));
        }
    }
}

TEST_F(PictureMenuTest, SaveKeepsTheCamerasBytesAndReplacesAFileOnlyAsAsked) {
    // Bytes no encoder of ours would write again: a comment segment and trailing data after
    // the end marker, which a re-encoded picture would lose.
    Bytes body = MakeJpeg({.width = 640, .height = 480, .quality = 77});
    body.insert(body.begin() + 2, {0xFF, 0xFE, 0x00, 0x07, 'c', 'a', 'm', '!', '!'});
    body.insert(body.end(), {'t', 'a', 'i', 'l'});
    ASSERT_EQ(Show(body), std::vector<std::string>{});
    QTemporaryDir folder;
    const QString path = folder.filePath("kept.jpg");
    SaveAs(path);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(path), AsBytes(body));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.jpg"});

    // Saved again over it: the dialog asks first, and the file is replaced whole.
    const Bytes second = MakeJpeg({.width = 64, .height = 48});
    ASSERT_EQ(Show(second), std::vector<std::string>{});
    bool asked = false;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = true;
            box->button(QMessageBox::Yes)->click();
        }
    });
    answer.start();
    SaveAs(path);
    EXPECT_TRUE(asked);
    EXPECT_EQ(ReadFile(path), AsBytes(second));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.jpg"});
}

TEST_F(PictureMenuTest, AFailedSaveSaysWhereAndWhyAndLeavesNoFile) {
    if (!ownMounts) GTEST_SKIP() << "a full disk and a read-only folder need a mount namespace of our own (root)";
    const Bytes body = MakeJpeg({.width = 1024, .height = 768, .quality = 95});
    ASSERT_GT(body.size(), 64u * 1024);
    ASSERT_EQ(Show(body), std::vector<std::string>{});
    QTemporaryDir base;
    struct Case {
        const char* name;
        const char* options;
        unsigned long flags;
        const char* reason;
    } const cases[] = {
        {"full", "size=64k", 0, "No space left on device"},
        {"read-only", "size=1m", MS_RDONLY, "Read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = base.filePath(c.name);
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", c.flags, c.options), 0);
        const QString path = folder + "/snapshot.jpg";
        SaveAs(path);
        EXPECT_EQ(TakeMessages(),
                  std::vector<std::string>{"Cannot save the picture to " + path.toStdString() + ": " + c.reason});
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
        umount(folder.toLocal8Bit().constData());
    }
    // The window goes on: the next Connect shows its picture.
    EXPECT_EQ(Show(MakeJpeg({})), std::vector<std::string>{});
}

TEST_F(PictureMenuTest, CopyPutsTheDecodedPictureAndTheCamerasBytesOnTheClipboard) {
    const Bytes body = MakeJpeg({.width = 1280, .height = 720});
    ASSERT_EQ(Show(body), std::vector<std::string>{});
    Menu()->CopyPicture();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data("image/jpeg"), AsBytes(body));
    const QImage image = qvariant_cast<QImage>(data->imageData());
    EXPECT_EQ(image.size(), QSize(1280, 720));
    EXPECT_EQ(FirstDifference(PixelsOf(image), Decoded(*Shown())), "");
    // A drag offers the same, and a file under the proposed name.
    std::unique_ptr<QMimeData> dragged(Menu()->MakeMimeData("/tmp/x.jpg"));
    EXPECT_EQ(dragged->data("image/jpeg"), AsBytes(body));
    EXPECT_EQ(dragged->urls(), QList<QUrl>{QUrl::fromLocalFile("/tmp/x.jpg")});
}

TEST_F(PictureMenuTest, FullSizeShowsThePicturesOwnPixelsWithoutDecodingAgain) {
    const Bytes chart = MakeJpeg({.width = 3840, .height = 2160});
    ASSERT_EQ(Show(chart), std::vector<std::string>{});
    ASSERT_EQ(Shown()->DecodeCount(), 1);
    QTest::mouseDClick(form->Image1->Widget(), Qt::LeftButton);
    FullSizeWindow* full = Menu()->FullSize();
    ASSERT_NE(full, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(full));
    EXPECT_EQ(Shown()->DecodeCount(), 1);
    EXPECT_EQ(full->accessibleName(), "Full size picture");
    EXPECT_EQ(full->Zoom(), 1);

    // One picture pixel a device pixel, whatever the scale: what the window shows is the
    // decoded picture's corner, and after a scroll, the part scrolled to.
    auto expectShows = [&](QPoint at) {
        const QImage shot = full->viewport()->grab().toImage();
        const QImage part = Shown()->DecodedPicture().copy(QRect(at, shot.size()));
        EXPECT_EQ(FirstDifference(PixelsOf(shot), PixelsOf(part)), "") << at.x() << "," << at.y();
    };
    expectShows(QPoint());
    full->horizontalScrollBar()->setValue(1000);
    full->verticalScrollBar()->setValue(700);
    expectShows(QPoint(full->horizontalScrollBar()->value(), full->verticalScrollBar()->value()));

    // The keys: fit to the window, back to 100 %, and Ctrl+wheel zooms.
    QTest::keyClick(full, Qt::Key_0);
    EXPECT_TRUE(full->Fitting());
    EXPECT_LT(full->Zoom(), 1);
    QTest::keyClick(full, Qt::Key_1);
    EXPECT_EQ(full->Zoom(), 1);
    QWheelEvent wheel(QPointF(50, 50), full->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(full->viewport(), &wheel);
    EXPECT_GT(full->Zoom(), 1);

    // A new picture comes: the window shows it; one that fails to decode closes the window.
    const Bytes next = MakeJpeg({.width = 800, .height = 600});
    Bytes bad(next.begin(), next.end() - 2);
    const Bytes frame = CutAfter(next, 0xC0);
    bad.insert(bad.end(), frame.begin() + std::ptrdiff_t(FindSegment(next, 0xC0)), frame.end());
    ASSERT_EQ(Show(next), std::vector<std::string>{});
    ProcessEvents();
    ASSERT_NE(Menu()->FullSize(), nullptr);
    EXPECT_EQ(Menu()->FullSize()->Picture().size(), QSize(800, 600));
    std::vector<std::string> messages = Show(bad);
    ProcessEvents();
    for (const std::string& m : TakeMessages()) messages.push_back(m);
    EXPECT_EQ(messages.size(), 1u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Menu()->FullSize(), nullptr);

    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
    // Esc closes it.
    ASSERT_EQ(Show(next), std::vector<std::string>{});
    Menu()->ShowFullSize();
    ASSERT_NE(Menu()->FullSize(), nullptr);
    QTest::keyClick(Menu()->FullSize(), Qt::Key_Escape);
    ProcessEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Menu()->FullSize(), nullptr);
}

}  // namespace
