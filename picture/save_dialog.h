// The file a picture is saved in, asked in a small dialog of the program's own: Qt's file
// dialog lists folders on a thread of its own, and the program runs on one thread.
#pragma once

#include <QString>

class QWidget;

/// Asks for the file to save a picture in, proposing `proposed` (a whole path), over `parent`.
/// A name without a folder goes into the proposed one, and "~/" stands for the home folder; a
/// file that exists is replaced only once the user has said so. "" when the user declined.
QString AskSaveFileName(QWidget* parent, const QString& proposed);
