// Errors: every failure in camview is an Exception carrying a message text.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

/// A command given up on purpose (the window closed while it waited): it ends the command like
/// any error, but there is nothing to tell the user, so the error reporter shows no box for it.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

/// Memory ran out: what a std::bad_alloc is reported as, at start-up as in the event loop.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};

/// Raised by StrToInt for text that is not a decimal integer.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
