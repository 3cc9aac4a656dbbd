/*
 * Builds the main window from its stored layout, binding both click-handler names to members and
 * registering TIdHTTP, then attaches the picture menu to Image1.
 */
#include "ui/Unit1.h"

#include "picture/picture_menu.h"

extern const std::string_view kStoredLayoutUnit1;

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner)
    : TForm(Owner, kStoredLayoutUnit1,
            {{"Button1Click", [this](TObject* sender) { Button1Click(sender); }},
             {"Button2Click", [this](TObject* sender) { Button2Click(sender); }}},
            {TComponentClass::Of<TIdHTTP>("TIdHTTP")}),
      pictureMenu_(std::make_unique<PictureMenu>(Image1, Window())) {}

TForm1::~TForm1() = default;
