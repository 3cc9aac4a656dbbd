#include "platform/window/application.h"

#include "platform/window/form.h"
#include "platform/window/keyboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <new>

namespace {

// `text` cut in its middle to `keep` characters, "…" included; a character that takes two
// UTF-16 units is kept whole or left out whole.
QString CutInMiddle(QStringView text, qsizetype keep) {
    if (text.size() <= keep) return text.toString();
    qsizetype head = (keep - 1) / 2, tail = keep - 1 - head;
    if (head > 0 && text[head - 1].isHighSurrogate()) --head;
    if (tail > 0 && text[text.size() - tail].isLowSurrogate()) --tail;
    return text.first(head).toString() + QChar(0x2026) + text.last(tail).toString();
}

// A message box whose text can be selected with the mouse (or, once clicked, the keyboard)
// and copied; Ctrl+C with nothing selected copies the whole message, as its text cannot be
// reached with Tab.
class MessageBox : public QMessageBox {
public:
    MessageBox(const QString& title, const QString& text, QWidget* parent)
        : QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, parent) {
        // A camera's status text is shown as it stands, not as markup.
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setWindowModality(Qt::ApplicationModal);
        // Clicked into, the text has the focus and takes Ctrl+C itself, copying only what is
        // selected: with nothing selected it would copy nothing.
        if (auto* label = findChild<QLabel*>("qt_msgbox_label")) label->installEventFilter(this);
        // The focused button takes Return before the box sees it.
        for (QAbstractButton* button : buttons()) button->installEventFilter(this);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (HeldReturn(event)) event->accept();
        else if (event->matches(QKeySequence::Copy)) CopyAll();
        else QMessageBox::keyPressEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (HeldReturn(event)) return true;
        auto* label = qobject_cast<QLabel*>(watched);
        if (label && event->type() == QEvent::KeyPress && !label->hasSelectedText() &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            CopyAll();
            return true;
        }
        return QMessageBox::eventFilter(watched, event);
    }

private:
    // Return held down since before the box came (the press whose command failed) does not
    // dismiss it: the user has not read it yet. Only a new press does; that press's repeats then
    // reach the window below, where they are no presses either.
    static bool HeldReturn(QEvent* event) {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && Keyboard::IsRepeat(*key);
    }
    void CopyAll() { QGuiApplication::clipboard()->setText(text()); }
};

}  // namespace

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr), argc_(argc), argv_(argv), previous_(Application) {
    Application = this;
}

TApplication::~TApplication() {
    // Forms (and their widgets) go before the Qt application they live in.
    DestroyComponents();
    if (Application == this) Application = previous_;
}

void TApplication::Initialize() {
    if (!QApplication::instance()) qt_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setApplicationName("camview");
    // Qt's own texts (the message box's button, a field's context menu) in the user's language.
    // The window itself keeps its stored left-to-right layout whatever the language.
    translator_ = std::make_unique<QTranslator>();
    if (translator_->load(QLocale(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator_.get());
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    // The desktop entry's name: desktops match the windows to the entry, and so to its icon,
    // by it (on Wayland by it alone).
    QGuiApplication::setDesktopFileName("camview");
    QApplication::setWindowIcon(ProgramIcon());
    // The layout names the typefaces of the system it was designed on; these are the faces
    // that stand in for them here, best first.
    QFont::insertSubstitutions("標楷體", {"AR PL UKai TW", "AR PL UKai TW MBE", "AR PL UKai CN",
                                          "AR PL UKai HK", "AR PL UMing TW", "Noto Serif CJK TC",
                                          "Noto Sans CJK TC", "WenQuanYi Zen Hei"});
    QFont::insertSubstitutions("MS Sans Serif", {"DejaVu Sans", "Liberation Sans", "Sans Serif"});
    if (QScreen* screen = QGuiApplication::primaryScreen()) screenDepth_ = screen->depth();
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
    TForm* added = static_cast<TForm*>(InsertComponent(std::move(form)));
    if (!mainForm_) mainForm_ = added;
}

void TApplication::Run() {
    if (!mainForm_) return;
    mainForm_->Show();
    QApplication::exec();
}

void TApplication::ShowException(const Exception& error) {
    if (MessageSink) {
        MessageSink(error.Message());
        return;
    }
    QWidget* parent = mainForm_ ? mainForm_->Window() : nullptr;
    // Shortened: a page of text pasted as the address would otherwise give a box larger than
    // the screen.
    MessageBox box(QApplication::applicationName(), ShownMessage(QString::fromStdString(error.Message())), parent);
    box.exec();
}

QString TApplication::ShownMessage(const QString& message) {
    QString shown;
    qsizetype run = 0;  // start of the current run of characters other than blanks
    for (qsizetype i = 0; i <= message.size(); ++i) {
        if (i < message.size() && !message[i].isSpace()) continue;
        shown += CutInMiddle(QStringView(message).sliced(run, i - run), kMaxShownRun);
        if (i < message.size()) shown += message[i];
        run = i + 1;
    }
    return CutInMiddle(shown, kMaxShownCharacters);
}

QIcon TApplication::ProgramIcon() {
    const QString name = QCoreApplication::applicationName();
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    // Read only when the theme has none: reading the built-in bitmaps costs start-up a few ms.
    QIcon builtIn;
    for (const QString& file : QDir(":/icon").entryList(QDir::Files)) builtIn.addFile(":/icon/" + file);
    return builtIn;
}

void TApplication::HandleException(std::exception_ptr error) noexcept {
    try {
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            ShowException(e);
        } catch (const std::bad_alloc&) {
            ShowException(Exception("Out of memory"));
        } catch (const std::exception& e) {
            ShowException(Exception(e.what()));
        } catch (...) {
            ShowException(Exception(""));
        }
    } catch (...) {
        // Showing the message failed too; there is nobody left to tell.
    }
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

TWaitCursor::TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
TWaitCursor::~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }

void TApplication::PostException(std::exception_ptr error) {
    QTimer::singleShot(0, qApp, [this, error] { HandleException(error); });
}
