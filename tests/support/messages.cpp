/*
 * Collects the application's messages in a list; TakeMessages first runs pending events so queued
 * work can add its messages, then empties the list.
 */
#include "tests/support/messages.h"

#include "platform/window/application.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {
std::vector<std::string> recorded;
}

void RecordMessages(TApplication& application) {
    application.MessageSink = [](const std::string& message) { recorded.push_back(message); };
}

std::vector<std::string> TakeMessages() {
    ProcessEvents();
    return std::exchange(recorded, {});
}

void ProcessEvents(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}
