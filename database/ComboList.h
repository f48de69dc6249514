#pragma once

#include <QString>
#include <QStringList>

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
    // AddItem for each of `items` in order, unless the list takes them in one go.
    virtual void AddItems(const QStringList& items)
    {
        for (const QString& item : items)
            AddItem(item);
    }

    // fillcombo brackets its AddItems call with these, endAdding also when it fails, so that
    // a list may take the items in one go: until endAdding it need not show them. A list that
    // adds each item at once ignores both.
    virtual void beginAdding() {}
    virtual void endAdding() {}

protected:
    ComboList() = default;
    ComboList(const ComboList&) = default;
    ComboList& operator=(const ComboList&) = default;
};

} // namespace morvik
