// The Connect command: open the camera connection, then fetch one snapshot and show it.
#include "camera/snapshot.h"
#include "picture/jpeg_image.h"
#include "picture/picture_menu.h"
#include "platform/net/address.h"
#include "platform/window/application.h"
#include "ui/Unit1.h"

void TForm1::Button1Click(TObject* /*Sender*/) {
    // Connecting alone may take the connect time-out; meanwhile the window repaints and answers
    // the desktop but takes no input.
    const WaitCursor waiting;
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
    // A picture saved or dragged out is named after the address typed and the time it came.
    PictureActions()->SetSource(Edit1->Text(), QDateTime::currentDateTime());
    Image1->Picture()->Assign(jpeg.get());
}
