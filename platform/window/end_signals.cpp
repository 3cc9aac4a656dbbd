#include "platform/window/end_signals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Read by the handler, which may run on any thread at any moment: set before it is installed.
int signalPipe = -1;
pid_t signalOwner = 0;

extern "C" void OnEndSignal(int signal) {
    const int saved = errno;
    if (getpid() != signalOwner) {
        // A child forked without a new program (a test's server) ends as it would have.
        std::signal(signal, SIG_DFL);
        raise(signal);
    } else {
        const char byte = char(signal);
        // A full pipe already holds a byte that ends the program: nothing is lost.
        if (write(signalPipe, &byte, 1) < 0) {
        }
    }
    errno = saved;
}

}  // namespace

EndSignals::EndSignals() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the signals keep their defaults
    signalPipe = pipe_[1];
    signalOwner = getpid();
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Arrived(); });
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (sigaction(kSignals[i], nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN) continue;
        caught_[i] = sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

EndSignals::~EndSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (caught_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
    notifier_.reset();
    signalPipe = -1;
    for (const int fd : pipe_)
        if (fd >= 0) close(fd);
}

void EndSignals::Arrived() {
    char bytes[64];
    while (read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    // As the session manager's end of the session comes: a Quit sent to the application.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
}
