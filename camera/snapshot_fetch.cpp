// The Connect command: open the camera connection, then fetch one snapshot and show it.
#include "camera/snapshot.h"
#include "picture/jpeg_image.h"
#include "picture/picture_menu.h"
#include "platform/http/excerpt.h"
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
    // Cameras that close early, or hold the connection open after the picture, are taken at
    // their word once what they sent decodes to its end.
    struct WholeBodyCheck {
        TIdHTTP& http;
        ~WholeBodyCheck() { http.OnWholeBody = nullptr; }
    } check{*IdHTTP1};
    TMemoryStream& body = *stream;
    IdHTTP1->OnWholeBody = [&body](int timeLeftMs) {
        return TJPEGImage::DecodesWhole(body.Memory(), body.Size(), timeLeftMs);
    };
    IdHTTP1->Get(url, *stream);
    stream->SetPosition(0);
    // A body that is no JPEG (an error page, or nothing at all) is named in the decoder's
    // message: what the camera said reaches the user.
    const std::uint8_t* bytes = stream->Memory();
    const std::string& type = IdHTTP1->Response->ContentType;
    if (stream->Size() == 0)
        jpeg->SetErrorNote("the camera sent an empty body (" + (type.empty() ? "no Content-Type" : type) + ")");
    else if (stream->Size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        jpeg->SetErrorNote(
            "the camera sent " +
            http::DescribeBody(type, std::string_view(reinterpret_cast<const char*>(bytes), stream->Size())));
    jpeg->LoadFromStream(*stream);
    Image1->SetStretch(true);
    // A picture saved or dragged out is named after the address typed and the time it came.
    PictureActions()->SetSource(Edit1->Text(), QDateTime::currentDateTime());
    Image1->Picture()->Assign(jpeg.get());
}
