// The tests' main function: one application object on Qt's offscreen platform for the whole
// run, with the error reporter's messages recorded instead of shown in a box.
#include "tests/support/messages.h"

#include "platform/window/application.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Without a runtime folder of the session, Qt makes one in the temporary directory and
    // leaves it there; the tests' own sits in the build folder.
    const char* runtime = CAMVIEW_BINARY_DIR "/tests/runtime";
    mkdir(runtime, 0700);
    setenv("XDG_RUNTIME_DIR", runtime, 0);
    TApplication application(argc, argv);
    application.Initialize();
    RecordMessages(application);
    return RUN_ALL_TESTS();
}
