/*
 * Reads a layout text into a form in one pass. A Reader steps through the text with NextLine,
 * which skips blank lines and // comment lines. It reads the root object header, then takes each
 * further line either as a one-level nested object block or as a Property = value line, which it
 * hands to the target's SetLayoutProperty. Every error goes through Fail, which raises with the
 * current line number. Loaded runs only after the whole text has been read.
 */
#include "platform/window/layout_reader.h"

#include "platform/exception.h"
#include "platform/text.h"
#include "platform/window/image.h"

#include <cctype>
#include <charconv>

namespace {

// The window's own controls, which every layout may name.
const TComponentClass kControls[] = {
    TComponentClass::Of<TLabel>("TLabel"),
    TComponentClass::Of<TEdit>("TEdit"),
    TComponentClass::Of<TButton>("TButton"),
    TComponentClass::Of<TImage>("TImage"),
};

class Reader {
public:
    // text_ and classes_ are views and references, so the layout text and class table must outlive
    // the reader.
    Reader(std::string_view text, const TForm::TClassTable& classes) : text_(text), classes_(classes) {}

    void ReadForm(TForm& form) {
        if (!NextLine()) Fail("the layout is empty");
        auto [name, cls] = ObjectHeader();
        form.SetName(name);
        std::vector<TComponent*> created;
        for (;;) {
            if (!NextLine()) Fail("'end' of " + name + " is missing");
            if (line_ == "end") break;
            if (line_.starts_with("object ")) {
                created.push_back(ReadComponent(form));
                continue;
            }
            ApplyProperty(form, form, name, cls);
        }
        while (NextLine()) Fail("text after the end of the layout");
        // Loaded is called on components in creation order, then on the form, so each one sees
        // every property of the layout already applied.
        for (TComponent* c : created) c->Loaded();
        form.Loaded();
    }

private:
    TComponent* ReadComponent(TForm& form) {
        auto [name, cls] = ObjectHeader();
        // The window's own controls are searched first, so a class in `classes` with the same name
        // as one of them is never used.
        const TComponentClass* found = Find(kControls, cls);
        if (!found) found = Find(classes_, cls);
        if (!found) Fail("unknown component class " + cls);
        // The name is checked before insertion, so a duplicate fails without creating a second
        // component.
        if (form.FindComponent(name)) Fail("a second component named " + name);
        TComponent* component = form.InsertComponent(found->make(&form));
        component->SetName(name);
        // Controls get the form's client area as their parent; components that are not controls
        // stay out of the window.
        if (auto* control = dynamic_cast<TControl*>(component)) control->Widget()->setParent(form.Client());
        for (;;) {
            if (!NextLine()) Fail("'end' of " + name + " is missing");
            if (line_ == "end") return component;
            if (line_.starts_with("object ")) Fail("components inside " + name + " are not supported");
            ApplyProperty(*component, form, name, cls);
        }
    }

    static const TComponentClass* Find(const auto& classes, const std::string& name) {
        for (const TComponentClass& c : classes)
            if (c.name == name) return &c;
        return nullptr;
    }

    std::pair<std::string, std::string> ObjectHeader() {
        if (!line_.starts_with("object ")) Fail("'object Name: Class' expected");
        // Skips the seven characters of "object ", so "object Button1 : TButton" gives "Button1"
        // and "TButton" once trimmed.
        std::string_view rest = line_.substr(7);
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos) Fail("'object Name: Class' expected");
        std::string name(Trim(rest.substr(0, colon))), cls(Trim(rest.substr(colon + 1)));
        if (!IsIdentifier(name) || !IsIdentifier(cls)) Fail("'object Name: Class' expected");
        return {name, cls};
    }

    void ApplyProperty(TComponent& target, TForm& form, const std::string& name, const std::string& cls) {
        const auto eq = line_.find('=');
        if (eq == std::string_view::npos) Fail("'Property = value' expected");
        // The property name is only checked for being non-empty, so dotted names such as
        // Font.Style reach SetLayoutProperty as they stand.
        std::string property(Trim(line_.substr(0, eq)));
        if (property.empty()) Fail("'Property = value' expected");
        TLayoutValue value = ParseValue(Trim(line_.substr(eq + 1)));
        // A false answer means the component and its base classes know no such property.
        if (!target.SetLayoutProperty(property, value, form))
            Fail("unknown property " + property + " of " + name + " (" + cls + ")");
    }

    TLayoutValue ParseValue(std::string_view v) {
        TLayoutValue value;
        value.line = lineNumber_;
        if (v.empty()) Fail("a value is missing");
        // Doubled quotes stand for one, so 'It''s' gives It's; the loop stops with i on the
        // closing quote.
        if (v.front() == '\'') {
            value.kind = TLayoutValue::Kind::String;
            std::size_t i = 1;
            for (;;) {
                if (i >= v.size()) Fail("unterminated text");
                if (v[i] == '\'') {
                    if (i + 1 < v.size() && v[i + 1] == '\'') {
                        value.text += '\'';
                        i += 2;
                        continue;
                    }
                    break;
                }
                value.text += v[i++];
            }
            // Only the closing quote may end the value, so a trailing // comment after text fails
            // here.
            if (i + 1 != v.size()) Fail("text after the closing quote");
        } else if (v.front() == '[') {
            value.kind = TLayoutValue::Kind::Set;
            if (v.back() != ']') Fail("']' expected");
            // "[fsBold, fsItalic]" gives two items, "[]" gives none, and "[a,]" fails as a missing
            // item.
            std::string_view inner = Trim(v.substr(1, v.size() - 2));
            while (!inner.empty()) {
                const auto comma = inner.find(',');
                std::string item(Trim(inner.substr(0, comma)));
                if (!IsIdentifier(item)) Fail("a set holds identifiers");
                value.items.push_back(item);
                inner = comma == std::string_view::npos ? std::string_view() : Trim(inner.substr(comma + 1));
                if (comma != std::string_view::npos && inner.empty()) Fail("a set item is missing");
            }
        } else if (v.front() == '-' || std::isdigit(static_cast<unsigned char>(v.front()))) {
            value.kind = TLayoutValue::Kind::Integer;
            // from_chars takes no '+' and must use the whole text, so "12px" or a lone "-" fails,
            // and so does a number out of range.
            auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value.integer);
            if (error != std::errc() || end != v.data() + v.size()) Fail("bad number " + std::string(v));
        } else {
            value.kind = TLayoutValue::Kind::Identifier;
            value.text = v;
            if (!IsIdentifier(value.text)) Fail("bad value " + value.text);
        }
        return value;
    }

    // Moves to the next line that holds something; false at the end of the text.
    bool NextLine() {
        // lineNumber_ counts every line, blank or comment too, so a reported number matches the
        // line in the text.
        while (pos_ < text_.size()) {
            auto nl = text_.find('\n', pos_);
            if (nl == std::string_view::npos) nl = text_.size();
            line_ = Trim(text_.substr(pos_, nl - pos_));
            pos_ = nl + 1;
            ++lineNumber_;
            if (!line_.empty() && !line_.starts_with("//")) return true;
        }
        return false;
    }

    [[noreturn]] void Fail(const std::string& what) const { RaiseLayoutError(lineNumber_, what); }

    static bool IsIdentifier(const std::string& s) {
        // An identifier is letters, digits and underscores, not starting with a digit; an empty
        // one is refused.
        if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
        for (char c : s)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
        return true;
    }

    std::string_view text_;
    const TForm::TClassTable& classes_;
    std::size_t pos_ = 0;
    std::string_view line_;
    int lineNumber_ = 0;
};

}  // namespace

void ReadLayout(std::string_view layout, TForm& form, const TForm::TClassTable& classes) {
    // The Reader lives only for this call and keeps no state between layouts.
    Reader(layout, classes).ReadForm(form);
}
