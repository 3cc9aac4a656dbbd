// Connect's first stage and the Disconnect command: the four fields become the HTTP client's
// settings, and the client's connection is opened and closed.
#include "platform/str_to_int.h"
#include "ui/Unit1.h"

void TForm1::ConfigureAndOpen() {
    // Blanks count as filled: only an empty field means "leave the client as it is".
    if (Edit1->Text() == "") return;
    if (Edit2->Text() == "") return;
    IdHTTP1->Host = Edit1->Text();
    // StrToInt takes any int; the client refuses one that is no TCP port when it connects.
    IdHTTP1->Port = StrToInt(Edit2->Text());
    IdHTTP1->Request->Username = Edit3->Text();
    IdHTTP1->Request->Password = Edit4->Text();
    IdHTTP1->Connect(-1);
}

void TForm1::Button2Click(TObject* /*Sender*/) {
    IdHTTP1->Disconnect();
}
