// The main window: four entry fields with their labels, Connect and Disconnect, the picture
// area and the HTTP client, all created from the stored layout in Unit1.layout. The two click
// handlers are the camera commands: camera/snapshot_fetch.cpp (Connect) and
// camera/camera_connection.cpp (Disconnect, and Connect's first stage).
#pragma once

#include "platform/window/form.h"
#include "platform/http/client.h"
#include "platform/window/image.h"

#include <memory>

class PictureMenu;

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* Owner);
    ~TForm1() override;

    TIdHTTP* const IdHTTP1 = Field<TIdHTTP>("IdHTTP1");
    TButton* const Button1 = Field<TButton>("Button1");
    TButton* const Button2 = Field<TButton>("Button2");
    TLabel* const Label1 = Field<TLabel>("Label1");
    TEdit* const Edit1 = Field<TEdit>("Edit1");
    TLabel* const Label2 = Field<TLabel>("Label2");
    TEdit* const Edit2 = Field<TEdit>("Edit2");
    TLabel* const Label3 = Field<TLabel>("Label3");
    TEdit* const Edit3 = Field<TEdit>("Edit3");
    TLabel* const Label4 = Field<TLabel>("Label4");
    TEdit* const Edit4 = Field<TEdit>("Edit4");
    TImage* const Image1 = Field<TImage>("Image1");

    /// Connect: applies the settings, opens the connection and fetches one snapshot.
    void Button1Click(TObject* Sender);
    /// Disconnect: closes the connection.
    void Button2Click(TObject* Sender);

    /// Connect's first stage: applies the four settings and opens the connection when the
    /// address and port fields are filled; does nothing otherwise.
    void ConfigureAndOpen();

    /// The picture area's menu: saving, copying, dragging out and the full-size window.
    PictureMenu* PictureActions() const { return pictureMenu_.get(); }

private:
    std::unique_ptr<PictureMenu> pictureMenu_;
};

extern TForm1* Form1;
