// The Connect command: open the camera connection, then fetch one snapshot and show it.
#include "camera/snapshot.h"
#include "picture/jpeg_image.h"
#include "platform/net/address.h"
#include "platform/window/application.h"
#include "ui/Unit1.h"

namespace {

// Disables the Connect button for the command and turns it back on when the command ends,
// however it ends: the button is the user's sign that a fetch is under way. It is drawn
// disabled at once, before the first wait serves the window. At the end it handles the events
// waiting, the new picture's first decode and paint among them, while it is still disabled.
// Input made meanwhile never reaches a control (the click runs as a command, during which the
// window drops it), so one click fetches one picture. A focused button hands the focus to no
// other control meanwhile (disabling it would pass it on to Disconnect, and Return or Space
// meant for Connect would then disconnect) and gets it back at the end.
class ButtonBusy {
public:
    explicit ButtonBusy(TButton* button) : button_(button), focused_(button->Focused()) {
        if (focused_) button_->ClearFocus();
        button_->SetEnabled(false);
        button_->Repaint();
    }
    ~ButtonBusy() {
        Application->ProcessMessages();
        button_->SetEnabled(true);
        if (focused_) button_->SetFocus();
    }
    ButtonBusy(const ButtonBusy&) = delete;
    ButtonBusy& operator=(const ButtonBusy&) = delete;

private:
    TButton* button_;
    const bool focused_;
};

}  // namespace

void TForm1::Button1Click(TObject* /*Sender*/) {
    // Connecting alone may take the connect time-out; meanwhile the window repaints and answers
    // the desktop but takes no input.
    const TWaitCursor waiting;
    ConfigureAndOpen();
    const ButtonBusy busy(Button1);
    // Declared after `busy` and in this order, so the graphic and then the buffer are released
    // before the button comes back on, however the command ends.
    auto stream = std::make_unique<TMemoryStream>();
    auto jpeg = std::make_unique<TJPEGImage>();
    // The address becomes the URL's host: a '/', '?', '#' or '@' in it would end the host there
    // and send the request for another path than the snapshot's, a control character break the
    // request. Connect has checked it already when the port field was filled.
    net::CheckAddressText(Edit1->Text());
    const std::string url = "http://" + Edit1->Text() + kSnapshotPath;
    IdHTTP1->Get(url, *stream);
    stream->SetPosition(0);
    jpeg->LoadFromStream(*stream);
    Image1->SetStretch(true);
    Image1->Picture()->Assign(jpeg.get());
}
