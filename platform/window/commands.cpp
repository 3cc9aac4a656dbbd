/*
 * Installed reporters and hosts form stacks: each constructor makes itself current over the
 * previous one, and its destructor restores that one. RunCommand runs one action at a time between
 * the host's CommandStarted and CommandEnded, and hands what it threw to the reporter after the
 * running flag is cleared.
 */
#include "platform/window/commands.h"

namespace {
ErrorReporter* currentReporter = nullptr;
CommandHost* currentHost = nullptr;
bool commandRunning = false;
}  // namespace

ErrorReporter* ErrorReporter::Current() {
    return currentReporter;
}
ErrorReporter::ErrorReporter() : previous_(currentReporter) {
    currentReporter = this;
}
ErrorReporter::~ErrorReporter() {
    // A reporter destroyed while another is current leaves the current one in place.
    if (currentReporter == this) currentReporter = previous_;
}

CommandHost* CommandHost::Current() {
    return currentHost;
}
CommandHost::CommandHost() : previous_(currentHost) {
    currentHost = this;
}
CommandHost::~CommandHost() {
    if (currentHost == this) currentHost = previous_;
}

bool CommandRunning() noexcept {
    return commandRunning;
}

bool RunCommand(const std::function<void()>& action) noexcept {
    if (commandRunning) return false;
    std::exception_ptr failure;
    CommandHost* host = CommandHost::Current();
    commandRunning = true;
    try {
        if (host) host->CommandStarted();
        action();
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached whether or not the action threw.
    if (host) host->CommandEnded();
    commandRunning = false;
    // Reported once the command is over: a message box is a wait of its own, for the user.
    if (failure)
        if (ErrorReporter* reporter = ErrorReporter::Current()) reporter->HandleException(failure);
    return true;
}
