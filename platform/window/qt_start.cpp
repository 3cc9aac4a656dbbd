#include "platform/window/qt_start.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

// While Qt's application object is being made: Qt's own handler, and what Qt said meanwhile,
// held so that a failed start replaces it with one clear message.
QtMessageHandler qtsHandler = nullptr;
std::vector<HeldMessage>* held = nullptr;

void Pass(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (qtsHandler) qtsHandler(type, context, text);
    else std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        held->push_back({type, context.category ? context.category : "", text});
        return;
    }
    // Qt found no platform plugin it could start: it would abort next.
    std::string said;
    for (const HeldMessage& message : *held) said += "  " + message.text.trimmed().toStdString() + "\n";
    std::fputs(NoDisplayMessage(said).c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(kExitNoDisplay);
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::string(name) + " is not set";
    return std::string(name) + "=" + value;
}

}  // namespace

std::string NoDisplayMessage(const std::string& qtSaid) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string message;
    if ((!display || !*display) && (!wayland || !*wayland))
        message =
            "camview: cannot open its window: there is no graphical session (DISPLAY and WAYLAND_DISPLAY are "
            "not set).\n";
    else
        message = "camview: cannot open its window in the graphical session (" + Variable("DISPLAY") + ", " +
                  Variable("WAYLAND_DISPLAY") + ", " + Variable("QT_QPA_PLATFORM") + ").\n";
    if (!qtSaid.empty()) message += "Qt said:\n" + qtSaid;
    message +=
        "camview needs an X11 or Wayland desktop. To run it without one (from a cron job, or over ssh "
        "without -X), give it a virtual screen: xvfb-run camview\n";
    return message;
}

std::unique_ptr<QApplication> StartQt(int& argc, char** argv) {
    std::vector<HeldMessage> messages;
    held = &messages;
    qtsHandler = qInstallMessageHandler(OnStartMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(qtsHandler);
    held = nullptr;
    // Qt started: what it said meanwhile goes where it would have gone.
    for (const HeldMessage& message : messages) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        Pass(message.type, context, message.text);
    }
    return application;
}
