#pragma once

#include <QString>

namespace morvik {

// The list of a combo box as clsDatabase::fillcombo fills it. Failures are thrown as
// DatabaseError.
class ComboList {
public:
    virtual ~ComboList() = default;

    // Removes every item.
    virtual void Clear() = 0;
    // Adds `item` at the end of the list, or in its place when the list is kept sorted.
    virtual void AddItem(const QString& item) = 0;

    // fillcombo brackets its run of AddItem calls with these, endAdding also when the run
    // fails, so that a list may take the items in one go: until endAdding it need not show
    // them. A list that adds each item at once ignores both.
    virtual void beginAdding() {}
    virtual void endAdding() {}

protected:
    ComboList() = default;
    ComboList(const ComboList&) = default;
    ComboList& operator=(const ComboList&) = default;
};

} // namespace morvik
