/*
 * Checked accessors for stored-layout values, and the ownership core of components. Each accessor
 * returns the value only when its kind matches and otherwise raises a layout error naming the
 * value's line. A component owns what is inserted into it, finds children by name and destroys
 * them newest first; its default MethodAddress raises and SetLayoutProperty returns false,
 * standing for a class with no handlers and no properties.
 */
#include "platform/component.h"

#include "platform/exception.h"

#include <climits>

void RaiseLayoutError(int line, const std::string& what) {
    throw Exception("Layout line " + std::to_string(line) + ": " + what);
}

namespace {
[[noreturn]] void WrongKind(const TLayoutValue& value, const char* wanted) {
    RaiseLayoutError(value.line, std::string(wanted) + " expected");
}
}  // namespace

int TLayoutValue::AsInt() const {
    // Integers are stored as long long; one outside int's range is refused like a value of another
    // kind.
    if (kind != Kind::Integer || integer < INT_MIN || integer > INT_MAX) WrongKind(*this, "an integer");
    return static_cast<int>(integer);
}

const std::string& TLayoutValue::AsString() const {
    if (kind != Kind::String) WrongKind(*this, "a quoted string");
    return text;
}

const std::string& TLayoutValue::AsIdent() const {
    if (kind != Kind::Identifier) WrongKind(*this, "an identifier");
    return text;
}

bool TLayoutValue::AsBool() const {
    if (kind == Kind::Identifier && text == "True") return true;
    if (kind == Kind::Identifier && text == "False") return false;
    // WrongKind never returns, so no return is needed after it.
    WrongKind(*this, "True or False");
}

const std::vector<std::string>& TLayoutValue::AsSet() const {
    if (kind != Kind::Set) WrongKind(*this, "a [set]");
    return items;
}

TComponent::TComponent(TComponent* owner) : owner_(owner) {}

// Owned components go in reverse creation order, before this component's own members.
TComponent::~TComponent() {
    DestroyComponents();
}

// Popping from the back destroys the newest first, an order vector::clear does not promise.
void TComponent::DestroyComponents() {
    while (!components_.empty()) components_.pop_back();
}

TComponent* TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
    components_.push_back(std::move(component));
    return components_.back().get();
}

// The first match in creation order, so a duplicate name finds the older component; nullptr when
// none matches.
TComponent* TComponent::FindComponent(const std::string& name) const {
    for (const auto& c : components_)
        if (c->Name() == name) return c.get();
    return nullptr;
}

TNotifyEvent TComponent::MethodAddress(const std::string& name, int line) const {
    // An unnamed component is called "the component" in the message.
    RaiseLayoutError(line, (Name().empty() ? "the component" : Name()) + " has no method " + name);
}

bool TComponent::SetLayoutProperty(const std::string&, const TLayoutValue&, TComponent&) {
    return false;
}
