// Starting Qt's application object. Without a graphical session Qt would end the program with
// an abort and a core dump, blaming its installation; here the user is told what is missing
// instead, and the program ends with its own exit status.
#pragma once

#include <QApplication>

#include <memory>
#include <string>

/// The exit status when no window can be opened: no graphical session, or one Qt cannot reach.
constexpr int kExitNoDisplay = 1;

/// Qt's application object for `argc` and `argv`. When Qt finds no platform to open a window
/// on, prints NoDisplayMessage on stderr and ends the process with kExitNoDisplay.
std::unique_ptr<QApplication> StartQt(int& argc, char** argv);

/// What stderr says then: the session variables looked at, what Qt said of them (`qtSaid`, a
/// line for each message, indented), and how to run camview without a desktop.
std::string NoDisplayMessage(const std::string& qtSaid);
