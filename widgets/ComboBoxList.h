#pragma once

#include "ComboList.h"

#include <QStringList>

class QComboBox;

namespace morvik {

// A QComboBox's list as clsDatabase::fillcombo fills it: Clear, AddItem and AddItems are the
// combo box's clear(), addItem() and addItems(). Items added between beginAdding and
// endAdding are gathered and go in at endAdding in one go: into an empty list as a
// QStringListModel over the texts (no item object per entry), otherwise with one addItems().
class ComboBoxList final : public ComboList {
public:
    // The combo box must outlive this adapter.
    explicit ComboBoxList(QComboBox& combo);

    void Clear() override;
    void AddItem(const QString& item) override;
    void AddItems(const QStringList& items) override;
    void beginAdding() override;
    void endAdding() override;

private:
    QComboBox* m_combo;
    bool m_gathering = false;
    QStringList m_gathered;
};

} // namespace morvik
